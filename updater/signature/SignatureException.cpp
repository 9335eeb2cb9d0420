/*
 * Passes the message on to the TrustException base unchanged.
 */
#include "updater/signature/SignatureException.h"

namespace pmx::updater {

SignatureException::SignatureException(const std::string& message) : TrustException(message) {}

}  // namespace pmx::updater
