#pragma once

#include <stdexcept>
#include <string>

namespace pmx {

// Why a key is unusable, a signature could not be made, or a signed document was refused: one
// line for a log or a user, naming the package when there is one.
class TrustException : public std::runtime_error {
public:
    explicit TrustException(const std::string& message);
};

}  // namespace pmx
