#include "file/posix/ScopedDescriptor.h"

#include <cerrno>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

namespace pmx::file::posix {
namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY;

int OpenAt(int folder, const char* name, int flags, mode_t mode) {
    int fd;
    do {
        fd = ::openat(folder, name, flags | O_NOFOLLOW | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

}  // namespace

ScopedDescriptor::~ScopedDescriptor() {
    if (fd_ >= 0) ::close(fd_);
}

ScopedDescriptor::ScopedDescriptor(ScopedDescriptor&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)) {}

ScopedDescriptor& ScopedDescriptor::operator=(ScopedDescriptor&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
}

ScopedDescriptor ScopedDescriptor::OpenFolder(const std::string& path) {
    return ScopedDescriptor(OpenAt(AT_FDCWD, path.c_str(), kFolderFlags, 0));
}

ScopedDescriptor ScopedDescriptor::OpenBelow(const std::vector<std::string>& parts, int flags,
                                             mode_t mode) const {
    if (parts.empty()) return ScopedDescriptor(OpenAt(fd_, ".", flags, mode));
    ScopedDescriptor folder;
    int at = fd_;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        folder = ScopedDescriptor(OpenAt(at, parts[i].c_str(), kFolderFlags, 0));
        if (!folder) return folder;
        at = folder.Get();
    }
    return ScopedDescriptor(OpenAt(at, parts.back().c_str(), flags, mode));
}

ScopedDescriptor ScopedDescriptor::FolderBelow(const std::vector<std::string>& parts) const {
    return OpenBelow(parts, kFolderFlags);
}

}  // namespace pmx::file::posix
