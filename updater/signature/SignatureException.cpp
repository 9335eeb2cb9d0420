#include "updater/signature/SignatureException.h"

namespace pmx::updater {

SignatureException::SignatureException(const std::string& message) : std::runtime_error(message) {}

}  // namespace pmx::updater
