/*
 * Turns error numbers into file exceptions through one shared mapping; the Throw variants add a
 * fallback so that they never return.
 */
#include "file/posix/Error.h"

#include <cerrno>
#include <system_error>

#include "file/Filesystem.h"
#include "file/UnknownException.h"

namespace pmx::file::posix {

void Error::HandleError(int error) {
    Filesystem::ProcessErrorCode(std::error_code(error, std::generic_category()));
}

void Error::HandleLastError() { HandleError(errno); }

void Error::ThrowError(int error) {
    HandleError(error);
    throw UnknownException();
}

// Call this before anything else can overwrite errno.
void Error::ThrowLastError() { ThrowError(errno); }

}  // namespace pmx::file::posix
