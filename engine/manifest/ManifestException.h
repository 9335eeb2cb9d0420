#pragma once

#include <stdexcept>

namespace pmx {

// Root of the manifest exceptions; carries no data and an empty message. The locator, stream
// and HTTP branches derive from it virtually, so an exception that belongs to two branches
// still has a single ManifestException.
class ManifestException : public std::runtime_error {
public:
    ManifestException() : std::runtime_error("") {}
};

}  // namespace pmx
