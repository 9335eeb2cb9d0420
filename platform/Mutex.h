#pragma once

#include <mutex>

#include "platform/ThreadSafety.h"

namespace pmx {

// A standard mutex that the thread-safety analysis knows as a capability. Lock it through
// UniqueLock.
template <class NativeMutex>
class PMX_CAPABILITY("mutex") AnnotatedMutex {
public:
    using Native = NativeMutex;

    void lock() PMX_ACQUIRE() { mutex_.lock(); }
    void unlock() PMX_RELEASE() { mutex_.unlock(); }
    // For UniqueLock, which hands it to condition variables.
    Native& NativeHandle() { return mutex_; }

private:
    Native mutex_;
};

using Mutex = AnnotatedMutex<std::mutex>;
// The analysis does not model re-entry: a function that locks it again while a caller holds it
// simply takes it.
using RecursiveMutex = AnnotatedMutex<std::recursive_mutex>;

}  // namespace pmx
