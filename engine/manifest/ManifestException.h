#pragma once

#include <stdexcept>
#include <string>

namespace pmx {

// Root of the manifest exceptions; what() is empty or, where the thrower knew, what is wrong
// with the document, for people. The locator, stream and HTTP branches derive from it
// virtually, so an exception that belongs to two branches still has a single
// ManifestException.
class ManifestException : public std::runtime_error {
public:
    ManifestException() : std::runtime_error("") {}
    explicit ManifestException(const std::string& problem) : std::runtime_error(problem) {}
};

}  // namespace pmx
