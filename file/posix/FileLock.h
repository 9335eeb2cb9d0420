#pragma once

#include <string>

#include "file/posix/ScopedDescriptor.h"

namespace pmx::file::posix {

// An exclusive advisory lock (flock) on one file, across processes: another process, or
// another FileLock of the same file in this one, is refused while it is held. The kernel drops
// the lock with the process, so a holder that was killed never blocks the next one.
//
// One owner; not thread-safe. Destruction releases the lock.
class FileLock {
public:
    // Opens the lock file at `path`, creating it when missing; never through a link. Throws
    // std::system_error naming the file and the reason.
    explicit FileLock(std::string path);
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    // Takes the lock without waiting; false while another holder has it. Throws
    // std::system_error when the lock cannot be asked for.
    bool TryLock();
    // Takes the lock, waiting while another holder has it. Throws std::system_error when the
    // lock cannot be asked for.
    void Lock();
    void Release();
    bool Held() const { return held_; }
    const std::string& Path() const { return path_; }

private:
    const std::string path_;
    ScopedDescriptor descriptor_;
    bool held_ = false;
};

}  // namespace pmx::file::posix
