/*
 * Opens or creates a lock file and takes, waits for or drops an exclusive flock on its descriptor,
 * with held_ recording the outcome so that taking or releasing the lock twice does nothing.
 */
#include "file/posix/FileLock.h"

#include <cerrno>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>

namespace pmx::file::posix {
namespace {

[[noreturn]] void Throw(const std::string& what) {
    throw std::system_error(errno, std::generic_category(), what);
}

}  // namespace

FileLock::FileLock(std::string path) : path_(std::move(path)) {
    descriptor_ = ScopedDescriptor::Open(path_, O_RDWR | O_CREAT | O_NOFOLLOW, 0644);
    if (!descriptor_) Throw("cannot open the lock file '" + path_ + "'");
}

bool FileLock::TryLock() {
    if (held_) return true;
    int result;
    do {
        // LOCK_NB turns waiting into an EWOULDBLOCK failure, the one error answered with false; a
        // signal merely repeats the call.
        result = ::flock(descriptor_.Get(), LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result == 0) return held_ = true;
    if (errno != EWOULDBLOCK) Throw("cannot lock '" + path_ + "'");
    return false;
}

void FileLock::Lock() {
    if (held_) return;
    int result;
    do {
        result = ::flock(descriptor_.Get(), LOCK_EX);
    } while (result != 0 && errno == EINTR);
    if (result != 0) Throw("cannot lock '" + path_ + "'");
    // Set only after flock has succeeded, so a throw leaves held_ false.
    held_ = true;
}

void FileLock::Release() {
    if (!held_) return;
    ::flock(descriptor_.Get(), LOCK_UN);
    held_ = false;
}

}  // namespace pmx::file::posix
