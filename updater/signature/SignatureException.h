#pragma once

#include <string>

#include "engine/trust/TrustException.h"

namespace pmx::updater {

// Why a bundle could not be signed or did not pass its check: one line for a log or a user. An
// unusable key is a TrustException, which a caller catches to handle both.
class SignatureException : public TrustException {
public:
    explicit SignatureException(const std::string& message);
};

}  // namespace pmx::updater
