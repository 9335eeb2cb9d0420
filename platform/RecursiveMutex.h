#pragma once

#include <mutex>

#include "platform/ThreadSafety.h"

namespace pmx {

// A std::recursive_mutex that the thread-safety analysis knows as a capability. The analysis does
// not model re-entry: a function that locks it again while a caller holds it simply takes it.
class PMX_CAPABILITY("mutex") RecursiveMutex {
public:
    using Native = std::recursive_mutex;

    void lock() PMX_ACQUIRE() { mutex_.lock(); }
    void unlock() PMX_RELEASE() { mutex_.unlock(); }
    // For UniqueLock, which hands it to condition variables.
    Native& NativeHandle() { return mutex_; }

private:
    Native mutex_;
};

}  // namespace pmx
