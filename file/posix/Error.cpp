#include "file/posix/Error.h"

#include <cerrno>
#include <new>

#include "file/BadPathException.h"
#include "file/InUseException.h"
#include "file/InaccessibleException.h"
#include "file/InsufficientSpaceException.h"
#include "file/NotFoundException.h"
#include "file/UnknownException.h"

namespace pmx::file::posix {

void Error::HandleError(int error) {
    switch (error) {
        case 0:
            return;
        case ENOENT:
            throw NotFoundException();
        case ENXIO:
        case ENOTDIR:
        case EISDIR:
        case EAGAIN:
        case ENAMETOOLONG:
            throw BadPathException();
        case ENOMEM:
            throw std::bad_alloc();
        case EACCES:
        case EROFS:
            throw InaccessibleException();
        case EEXIST:
        case ETXTBSY:
            throw InUseException();
        case ENFILE:
        case ENOSPC:
        case EDQUOT:
        case EOVERFLOW:
            throw InsufficientSpaceException();
        default:
            throw UnknownException();
    }
}

void Error::HandleLastError() { HandleError(errno); }

void Error::ThrowError(int error) {
    HandleError(error);
    throw UnknownException();
}

void Error::ThrowLastError() { ThrowError(errno); }

}  // namespace pmx::file::posix
