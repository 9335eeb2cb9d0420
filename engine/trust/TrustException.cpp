/*
 * Hands the message to std::runtime_error, so what() returns it unchanged.
 */
#include "engine/trust/TrustException.h"

namespace pmx {

TrustException::TrustException(const std::string& message) : std::runtime_error(message) {}

}  // namespace pmx
