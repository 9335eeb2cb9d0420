#pragma once

#include "engine/manifest/ManifestException.h"

namespace pmx {

// Chunk arithmetic would overflow 64 bits.
class ManifestOverflowException : public ManifestException {};

}  // namespace pmx
