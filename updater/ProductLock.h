#pragma once

#include <chrono>
#include <functional>
#include <string>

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
    ~ProductLock();
    ProductLock(const ProductLock&) = delete;
    ProductLock& operator=(const ProductLock&) = delete;

    // Takes the lock, waiting while another process (or another ProductLock) holds it, until
    // `timeout` has passed or `giveUp` answers true. True when held.
    bool Acquire(std::chrono::milliseconds timeout, const std::function<bool()>& giveUp);
    void Release();
    bool Held() const { return held_; }
    const std::string& Path() const { return path_; }

private:
    bool TryLock();

    const std::string path_;
    int descriptor_ = -1;
    bool held_ = false;
};

}  // namespace pmx::updater
