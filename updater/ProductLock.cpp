#include "updater/ProductLock.h"

#include <cerrno>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace pmx::updater {
namespace {

// Short enough that a waiting update starts promptly once the other one is done, long enough to
// cost nothing.
constexpr std::chrono::milliseconds kPollInterval{50};

[[noreturn]] void Throw(const std::string& what) {
    throw std::system_error(errno, std::generic_category(), what);
}

}  // namespace

ProductLock::ProductLock(const std::string& productPath) : path_(productPath + "/" + kFileName) {
    do {
        descriptor_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    } while (descriptor_ < 0 && errno == EINTR);
    if (descriptor_ < 0) Throw("cannot open the lock file '" + path_ + "'");
}

ProductLock::~ProductLock() { ::close(descriptor_); }

bool ProductLock::TryLock() {
    int result;
    do {
        result = ::flock(descriptor_, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result == 0) return held_ = true;
    if (errno != EWOULDBLOCK) Throw("cannot lock '" + path_ + "'");
    return false;
}

bool ProductLock::Acquire(std::chrono::milliseconds timeout, const std::function<bool()>& giveUp) {
    // Polled rather than blocking, so that a closing window never waits for another update.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!held_ && !TryLock()) {
        if (giveUp() || std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(kPollInterval);
    }
    return true;
}

void ProductLock::Release() {
    if (!held_) return;
    ::flock(descriptor_, LOCK_UN);
    held_ = false;
}

}  // namespace pmx::updater
