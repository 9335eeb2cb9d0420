#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "file/posix/FileLock.h"

namespace pmx::updater {

// One update at a time per product folder, across processes: an exclusive advisory lock
// (flock) on a lock file in the product folder. The kernel drops the lock with the process, so
// an update that was killed never blocks the next one.
//
// One owner; not thread-safe. Destruction releases the lock.
class ProductLock {
public:
    static constexpr char kFileName[] = ".update.lock";

    // Opens the lock file in `productPath` (which must exist), creating it when missing; never
    // through a link. Throws std::system_error naming the file and the reason.
    explicit ProductLock(const std::string& productPath);

    // Takes the lock, waiting while another process (or another ProductLock) holds it, until
    // `timeout` has passed or `giveUp` answers true. True when held.
    bool Acquire(std::chrono::milliseconds timeout, const std::function<bool()>& giveUp);
    void Release() { lock_.Release(); }
    bool Held() const { return lock_.Held(); }
    const std::string& Path() const { return lock_.Path(); }

private:
    file::posix::FileLock lock_;
};

}  // namespace pmx::updater
