#pragma once

#include <stdexcept>
#include <string>

namespace pmx {

// Root of the manifest exceptions; carries no data and an empty message. The locator, stream
// and HTTP branches derive from it virtually, so an exception that belongs to two branches
// still has a single ManifestException.
class ManifestException : public std::runtime_error {
public:
    ManifestException() : std::runtime_error("") {}
    explicit ManifestException(const std::string& description) : std::runtime_error(description) {}
};

}  // namespace pmx
