#pragma once

#include <mutex>

#include "platform/ThreadSafety.h"

namespace pmx {

// A scoped, relockable lock on a Mutex or RecursiveMutex that the thread-safety analysis
// follows. Native() is what std::condition_variable(_any) waits on.
//
// A function handed the caller's lock cannot tell the analysis that it releases it on some paths
// only: it uses UncheckedUnlock and UncheckedLock, and the analysis keeps the caller's view.
template <class M>
class PMX_SCOPED_CAPABILITY UniqueLock {
public:
    explicit UniqueLock(M& mutex) PMX_ACQUIRE(mutex) : lock_(mutex.NativeHandle()) {}
    ~UniqueLock() PMX_RELEASE() {}
    UniqueLock(const UniqueLock&) = delete;
    UniqueLock& operator=(const UniqueLock&) = delete;

    void lock() PMX_ACQUIRE() { lock_.lock(); }
    void unlock() PMX_RELEASE() { lock_.unlock(); }
    void UncheckedLock() PMX_NO_THREAD_SAFETY_ANALYSIS { lock_.lock(); }
    void UncheckedUnlock() PMX_NO_THREAD_SAFETY_ANALYSIS { lock_.unlock(); }
    bool OwnsLock() const { return lock_.owns_lock(); }
    std::unique_lock<typename M::Native>& Native() { return lock_; }

private:
    std::unique_lock<typename M::Native> lock_;
};

}  // namespace pmx
