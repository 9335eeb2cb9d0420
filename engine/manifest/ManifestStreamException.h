#pragma once

#include <string>

#include "engine/manifest/ManifestException.h"

namespace pmx {

// The document could not be obtained.
class ManifestStreamException : public virtual ManifestException {
public:
    ManifestStreamException() = default;
    // `description`, for people: the document that could not be read or written, and why.
    explicit ManifestStreamException(const std::string& description)
        : ManifestException(description) {}
};

}  // namespace pmx
