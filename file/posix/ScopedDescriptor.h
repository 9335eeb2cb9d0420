#pragma once

#include <string>
#include <utility>
#include <vector>

#include <sys/stat.h>
#include <sys/types.h>

namespace pmx::file::posix {

// Sole owner of one open file descriptor: closes it when destroyed. Movable, not copyable.
//
// Also the one way to read, create, delete and rename below a folder safely (the engine's file
// layer, the updater's installer, pmx-pack, pmx-cdn): every name is taken relative to an
// opened folder and no link is ever followed below it, so a link planted anywhere on the way
// cannot redirect what is read, created, deleted or started. Whatever fails leaves errno set
// for the caller's message.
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
    // Closes now rather than when destroyed, so that a failed close (a full disk on some file
    // systems) is seen; false with errno set then.
    [[nodiscard]] bool Close();
    // Gives the descriptor up, e.g. to a stream that closes it; -1 is left.
    [[nodiscard]] int Release() { return std::exchange(fd_, -1); }

    // The path the caller chose, opened with `flags` (O_CLOEXEC added; `mode` when O_CREAT
    // creates it). Links in it are followed unless `flags` holds O_NOFOLLOW (last part only).
    static ScopedDescriptor Open(const std::string& path, int flags, mode_t mode = 0);
    // The folder at `path`, not followed when its last part is a link.
    static ScopedDescriptor OpenFolder(const std::string& path);
    // The folder at `path`, reached through links if need be: a root whose choice is the
    // caller's, below which nothing is followed.
    static ScopedDescriptor OpenRoot(const std::string& path);

    // What `parts` name below this folder, opened with `flags` (O_NOFOLLOW and O_CLOEXEC
    // added; `mode` when O_CREAT creates it); every folder on the way is opened without
    // following a link. No parts: this folder again. None (errno ELOOP or ENOTDIR where a link
    // or a file stands in the way) on failure.
    ScopedDescriptor OpenBelow(const std::vector<std::string>& parts, int flags,
                               mode_t mode = 0) const;
    // The folder that `parts` name below this one, as OpenBelow.
    ScopedDescriptor FolderBelow(const std::vector<std::string>& parts) const;

    // The folder `name` in this one, created with `mode` when missing; one that is already
    // there is taken as it is. A link or anything but a folder in its place is refused (errno
    // ELOOP or ENOTDIR). `created`, when given, tells whether this call made it.
    ScopedDescriptor MakeFolder(const std::string& name, mode_t mode,
                                bool* created = nullptr) const;
    // The folder that `parts` name below this one, every missing one on the way made as
    // MakeFolder does. No parts: this folder again.
    ScopedDescriptor MakeFolders(const std::vector<std::string>& parts, mode_t mode) const;

    // The names in this folder, sorted, without "." and "..".
    [[nodiscard]] bool Names(std::vector<std::string>& names) const;
    // What `name` in this folder is, not followed when it is a link.
    [[nodiscard]] bool Status(const std::string& name, struct stat& status) const;
    // Where the link `name` in this folder points; empty with errno set on failure.
    std::string LinkTarget(const std::string& name) const;

    // Deletes the file or link `name` in this folder (the folder, when `flags` is
    // AT_REMOVEDIR and it is empty).
    [[nodiscard]] bool Remove(const std::string& name, int flags = 0) const;
    // Deletes `name` in this folder with everything below it, following no link; true when
    // nothing is left of it, including when it was not there.
    [[nodiscard]] bool RemoveTree(const std::string& name) const;
    // Moves `from` in this folder to `to` in `folder` (renameat2 `flags`, e.g. RENAME_EXCHANGE).
    [[nodiscard]] bool Rename(const std::string& from, const ScopedDescriptor& folder,
                              const std::string& to, unsigned flags = 0) const;

private:
    int fd_;
};

}  // namespace pmx::file::posix
