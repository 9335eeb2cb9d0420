#include "updater/ProductLock.h"

#include <thread>

namespace pmx::updater {
namespace {

// Short enough that a waiting update starts promptly once the other one is done, long enough to
// cost nothing.
constexpr std::chrono::milliseconds kPollInterval{50};

}  // namespace

ProductLock::ProductLock(const std::string& productPath) : lock_(productPath + "/" + kFileName) {}

bool ProductLock::Acquire(std::chrono::milliseconds timeout, const std::function<bool()>& giveUp) {
    // Polled rather than blocking, so that a closing window never waits for another update.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!lock_.TryLock()) {
        if (giveUp() || std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(kPollInterval);
    }
    return true;
}

}  // namespace pmx::updater
