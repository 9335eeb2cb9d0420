#include "file/posix/FileLock.h"

#include <cerrno>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace pmx::file::posix {
namespace {

[[noreturn]] void Throw(const std::string& what) {
    throw std::system_error(errno, std::generic_category(), what);
}

}  // namespace

FileLock::FileLock(std::string path) : path_(std::move(path)) {
    do {
        descriptor_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    } while (descriptor_ < 0 && errno == EINTR);
    if (descriptor_ < 0) Throw("cannot open the lock file '" + path_ + "'");
}

FileLock::~FileLock() { ::close(descriptor_); }

bool FileLock::TryLock() {
    if (held_) return true;
    int result;
    do {
        result = ::flock(descriptor_, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result == 0) return held_ = true;
    if (errno != EWOULDBLOCK) Throw("cannot lock '" + path_ + "'");
    return false;
}

void FileLock::Release() {
    if (!held_) return;
    ::flock(descriptor_, LOCK_UN);
    held_ = false;
}

}  // namespace pmx::file::posix
