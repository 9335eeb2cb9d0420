#pragma once

#include "engine/manifest/ManifestException.h"

namespace pmx {

// The document could not be obtained.
class ManifestStreamException : public virtual ManifestException {};

}  // namespace pmx
