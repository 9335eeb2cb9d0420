#pragma once

#include <string>
#include <vector>

#include <sys/types.h>

namespace pmx::file::posix {

// Sole owner of one open file descriptor: closes it when destroyed. Movable, not copyable.
//
// Also how to read, check and create below a folder safely (the updater's installer, pmx-cdn):
// OpenBelow walks a path one part at a time from an opened folder and never follows a symbolic
// link, so a link planted anywhere on the way cannot redirect what is read, created or started.
// Thread-compatible.
class ScopedDescriptor {
public:
    // Takes over `fd`; -1 for none.
    explicit ScopedDescriptor(int fd = -1) noexcept : fd_(fd) {}
    ~ScopedDescriptor();
    ScopedDescriptor(ScopedDescriptor&& other) noexcept;
    ScopedDescriptor& operator=(ScopedDescriptor&& other) noexcept;
    ScopedDescriptor(const ScopedDescriptor&) = delete;
    ScopedDescriptor& operator=(const ScopedDescriptor&) = delete;

    int Get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }

    // The folder at `path`, not followed when its last part is a link. None (errno set) on
    // failure.
    static ScopedDescriptor OpenFolder(const std::string& path);

    // What `parts` name below this folder, opened with `flags` (O_NOFOLLOW and O_CLOEXEC
    // added; `mode` when O_CREAT creates it); every folder on the way is opened without
    // following a link. No parts: this folder again. None (errno set: ELOOP or ENOTDIR where a
    // link or a file stands in the way) on failure.
    ScopedDescriptor OpenBelow(const std::vector<std::string>& parts, int flags,
                               mode_t mode = 0) const;
    // The folder that `parts` name below this one, as OpenBelow.
    ScopedDescriptor FolderBelow(const std::vector<std::string>& parts) const;

private:
    int fd_;
};

}  // namespace pmx::file::posix
