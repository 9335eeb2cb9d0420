#pragma once

#include <mutex>

#include "platform/ThreadSafety.h"

namespace pmx {

// A std::mutex that the thread-safety analysis knows as a capability. Lock it through UniqueLock.
class PMX_CAPABILITY("mutex") Mutex {
public:
    using Native = std::mutex;

    void lock() PMX_ACQUIRE() { mutex_.lock(); }
    void unlock() PMX_RELEASE() { mutex_.unlock(); }
    // For UniqueLock, which hands it to condition variables.
    Native& NativeHandle() { return mutex_; }

private:
    Native mutex_;
};

}  // namespace pmx
