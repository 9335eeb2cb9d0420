#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>

#include "platform/Mutex.h"
#include "platform/ThreadSafety.h"

namespace pmx::file {

// How many leading bytes of one file are known to be written in file order. Write caches of
// the file wait on it so that a file that was not preallocated grows strictly front to back.
// Thread-safe; nothing here calls out while holding the monitor's mutex.
class FileSizeMonitor {
public:
    FileSizeMonitor() = default;
    FileSizeMonitor(const FileSizeMonitor&) = delete;
    FileSizeMonitor& operator=(const FileSizeMonitor&) = delete;

    // Raises the projected size to `size` if that is larger, without waking anyone.
    void UpdateProjectedFileSize(uint64_t size);
    // Raises the projected size to `size` if that is larger and wakes every waiter.
    void AdvanceProjectedFileSize(uint64_t size);
    uint64_t GetProjectedFileSize() const;

    // Blocks until the projected size reaches `size` or `milliseconds` have passed; true when
    // the size was reached. A time-out is not a failure for the caller.
    bool WaitForProjectedFileSize(uint64_t size, uint64_t milliseconds);
    // The same wait, which also ends once `stop` is set and Wake has been called after it.
    bool WaitForProjectedFileSize(uint64_t size, uint64_t milliseconds,
                                  const std::atomic<bool>& stop);
    // Makes every waiter look at its stop flag again.
    void Wake();
    // How many callers are blocked in WaitForProjectedFileSize right now.
    std::size_t GetWaiterCount() const;

private:
    mutable Mutex mutex_;
    std::condition_variable changed_;
    uint64_t projectedFileSize_ PMX_GUARDED_BY(mutex_) = 0;
    std::size_t waiters_ PMX_GUARDED_BY(mutex_) = 0;
};

}  // namespace pmx::file
