#pragma once

#include "engine/manifest/ManifestException.h"

namespace pmx {

// The fetch was aborted.
class ManifestAbortedException : public ManifestException {};

}  // namespace pmx
