/*
 * Wraps the *at family of system calls around one owned descriptor, so that names are resolved
 * from an opened folder rather than from a path that may change meanwhile. The static functions
 * open a starting point; OpenBelow and MakeFolder descend from it one name at a time with
 * O_NOFOLLOW, and FolderBelow, MakeFolders and RemoveTree build on them. Failures show as an empty
 * descriptor, false or an empty string, with the reason in errno, so callers must read errno
 * before making another call.
 */
#include "file/posix/ScopedDescriptor.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace pmx::file::posix {
namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY;

int OpenAt(int folder, const char* name, int flags, mode_t mode) {
    int fd;
    do {
        // O_CLOEXEC is set in the open itself, leaving no moment in which a program started by
        // another thread could inherit the descriptor.
        fd = ::openat(folder, name, flags | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

int OpenAtNoFollow(int folder, const char* name, int flags, mode_t mode) {
    return OpenAt(folder, name, flags | O_NOFOLLOW, mode);
}

struct FolderStreamCloser {
    void operator()(DIR* stream) const { ::closedir(stream); }
};

}  // namespace

ScopedDescriptor::~ScopedDescriptor() {
    if (fd_ >= 0) ::close(fd_);
}

ScopedDescriptor::ScopedDescriptor(ScopedDescriptor&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)) {}

ScopedDescriptor& ScopedDescriptor::operator=(ScopedDescriptor&& other) noexcept {
    // The previous descriptor passes to `other` and is closed when that is destroyed; for a
    // temporary, that is the end of the statement.
    std::swap(fd_, other.fd_);
    return *this;
}

// The descriptor is given up even when close fails, since Linux has released the number by then
// and a second close could hit an unrelated file.
bool ScopedDescriptor::Close() { return ::close(std::exchange(fd_, -1)) == 0; }

ScopedDescriptor ScopedDescriptor::Open(const std::string& path, int flags, mode_t mode) {
    return ScopedDescriptor(OpenAt(AT_FDCWD, path.c_str(), flags, mode));
}

ScopedDescriptor ScopedDescriptor::OpenFolder(const std::string& path) {
    return Open(path, kFolderFlags | O_NOFOLLOW);
}

ScopedDescriptor ScopedDescriptor::OpenRoot(const std::string& path) {
    return Open(path, kFolderFlags);
}

ScopedDescriptor ScopedDescriptor::OpenBelow(const std::vector<std::string>& parts, int flags,
                                             mode_t mode) const {
    // Opening "." gives a descriptor with a position and flags of its own, which a duplicate would
    // share with this one.
    if (parts.empty()) return ScopedDescriptor(OpenAtNoFollow(fd_, ".", flags, mode));
    ScopedDescriptor folder;
    int at = fd_;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        // Each part must be a single name, because O_NOFOLLOW covers only the last component of
        // what it is given. The new folder is opened before the assignment closes the previous
        // one, which `at` still refers to.
        folder = ScopedDescriptor(OpenAtNoFollow(at, parts[i].c_str(), kFolderFlags, 0));
        if (!folder) return folder;
        at = folder.Get();
    }
    return ScopedDescriptor(OpenAtNoFollow(at, parts.back().c_str(), flags, mode));
}

ScopedDescriptor ScopedDescriptor::FolderBelow(const std::vector<std::string>& parts) const {
    return OpenBelow(parts, kFolderFlags);
}

ScopedDescriptor ScopedDescriptor::MakeFolder(const std::string& name, mode_t mode,
                                              bool* created) const {
    if (created) *created = false;
    ScopedDescriptor folder(OpenAtNoFollow(fd_, name.c_str(), kFolderFlags, 0));
    // Only a missing name leads to creation; a link or a file in its place is returned as a
    // failure.
    if (folder || errno != ENOENT) return folder;
    // Made by someone else in the meantime is as good as made here.
    const bool made = ::mkdirat(fd_, name.c_str(), mode) == 0;
    if (!made && errno != EEXIST) return folder;
    if (created) *created = made;
    // Opened again without following links, so whatever now bears the name must be a real folder,
    // whoever made it.
    return ScopedDescriptor(OpenAtNoFollow(fd_, name.c_str(), kFolderFlags, 0));
}

ScopedDescriptor ScopedDescriptor::MakeFolders(const std::vector<std::string>& parts,
                                               mode_t mode) const {
    ScopedDescriptor folder = FolderBelow({});
    for (std::size_t i = 0; folder && i < parts.size(); ++i) {
        // A failed step leaves `folder` empty, which ends the loop and is returned; folders made
        // before it remain.
        folder = folder.MakeFolder(parts[i], mode);
    }
    return folder;
}

bool ScopedDescriptor::Names(std::vector<std::string>& names) const {
    names.clear();
    // The stream owns a copy, so that closing it leaves this descriptor open.
    const int copy = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) return false;
    const std::unique_ptr<DIR, FolderStreamCloser> stream(::fdopendir(copy));
    // fdopendir takes over the copy only on success, so here it must be closed by hand, keeping
    // the errno of the real failure.
    if (!stream) {
        const int error = errno;
        ::close(copy);
        errno = error;
        return false;
    }
    ::rewinddir(stream.get());  // the copy shares its position with every earlier listing
    for (;;) {
        // readdir returns null both at the end and on error; only an errno cleared beforehand
        // tells them apart.
        errno = 0;
        const dirent* entry = ::readdir(stream.get());
        if (!entry) break;
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    if (errno != 0) return false;
    std::sort(names.begin(), names.end());
    return true;
}

bool ScopedDescriptor::Status(const std::string& name, struct stat& status) const {
    return ::fstatat(fd_, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0;
}

std::string ScopedDescriptor::LinkTarget(const std::string& name) const {
    std::string target(256, '\0');
    for (;;) {
        const ssize_t length = ::readlinkat(fd_, name.c_str(), target.data(), target.size());
        if (length < 0) return {};
        // readlinkat neither terminates the text nor reports a cut. A target of 300 bytes fills
        // all 256 at first, then returns 300 of 512 and is known to be complete.
        if (static_cast<std::size_t>(length) < target.size()) {
            target.resize(static_cast<std::size_t>(length));
            return target;
        }
        target.resize(target.size() * 2);  // possibly cut short: ask again with more room
    }
}

bool ScopedDescriptor::Remove(const std::string& name, int flags) const {
    return ::unlinkat(fd_, name.c_str(), flags) == 0;
}

bool ScopedDescriptor::RemoveTree(const std::string& name) const {
    // Tried as a file first: a link is removed itself, not what it points to, and a folder answers
    // EISDIR on Linux, which leads to the descent below.
    if (Remove(name) || errno == ENOENT) return true;
    if (errno != EISDIR) return false;
    const ScopedDescriptor folder = FolderBelow({name});
    std::vector<std::string> names;
    if (!folder || !folder.Names(names)) return false;
    // The names were all collected beforehand, so deleting does not disturb a running listing.
    // Each level keeps its folder open during the recursion, and the first failure stops the work
    // with the rest left in place.
    for (const std::string& inner : names) {
        if (!folder.RemoveTree(inner)) return false;
    }
    return Remove(name, AT_REMOVEDIR) || errno == ENOENT;
}

bool ScopedDescriptor::Rename(const std::string& from, const ScopedDescriptor& folder,
                              const std::string& to, unsigned flags) const {
    // With flags of 0 an existing file at `to` is replaced in one step. Both folders must be on
    // the same file system, or the call fails with EXDEV.
    return ::renameat2(fd_, from.c_str(), folder.Get(), to.c_str(), flags) == 0;
}

}  // namespace pmx::file::posix
