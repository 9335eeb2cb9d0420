#pragma once

#include <stdexcept>
#include <string>

namespace pmx::updater {

// Why a bundle could not be signed or did not pass its check, or why a key is unusable: one
// line for a log or a user.
class SignatureException : public std::runtime_error {
public:
    explicit SignatureException(const std::string& message);
};

}  // namespace pmx::updater
