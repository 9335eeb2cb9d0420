/*
 * Passes the message to std::runtime_error, whose what() returns it.
 */
#include "updater/InstallException.h"

namespace pmx::updater {

InstallException::InstallException(const std::string& message) : std::runtime_error(message) {}

}  // namespace pmx::updater
