#pragma once

#include "engine/manifest/ManifestException.h"

namespace pmx {

// The locator cannot be turned into a URL, or the document fetched does not belong to it.
class ManifestLocatorException : public virtual ManifestException {
public:
    ManifestLocatorException() = default;
    explicit ManifestLocatorException(const std::string& problem) : ManifestException(problem) {}
};

}  // namespace pmx
