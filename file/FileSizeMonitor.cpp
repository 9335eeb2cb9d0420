/*
 * Keeps a high-water mark for one file under a mutex. Writers raise it, and a waiter sleeps on the
 * condition variable until the mark reaches its size, its deadline passes or its stop flag is set.
 * Both raising methods take the maximum, so a late or smaller report never lowers the mark.
 */
#include "file/FileSizeMonitor.h"

#include <algorithm>
#include <chrono>

#include "platform/UniqueLock.h"

namespace pmx::file {

void FileSizeMonitor::UpdateProjectedFileSize(uint64_t size) {
    const UniqueLock<Mutex> lock(mutex_);
    projectedFileSize_ = std::max(projectedFileSize_, size);
}

void FileSizeMonitor::AdvanceProjectedFileSize(uint64_t size) {
    {
        const UniqueLock<Mutex> lock(mutex_);
        projectedFileSize_ = std::max(projectedFileSize_, size);
    }
    changed_.notify_all();
}

uint64_t FileSizeMonitor::GetProjectedFileSize() const {
    const UniqueLock<Mutex> lock(mutex_);
    return projectedFileSize_;
}

bool FileSizeMonitor::WaitForProjectedFileSize(uint64_t size, uint64_t milliseconds) {
    const std::atomic<bool> never{false};
    return WaitForProjectedFileSize(size, milliseconds, never);
}

bool FileSizeMonitor::WaitForProjectedFileSize(uint64_t size, uint64_t milliseconds,
                                               const std::atomic<bool>& stop) {
    using Clock = std::chrono::steady_clock;
    // Saturate rather than overflow the clock for absurd waits.
    const auto maximum = std::chrono::duration_cast<std::chrono::milliseconds>(
        Clock::time_point::max() - Clock::now() - std::chrono::hours(24));
    // The day taken off above leaves room for the clock to move on while the mutex is awaited,
    // since the deadline is computed only afterwards.
    const auto wait = std::chrono::milliseconds(
        std::min<uint64_t>(milliseconds, static_cast<uint64_t>(maximum.count())));
    UniqueLock<Mutex> lock(mutex_);
    ++waiters_;
    const Clock::time_point deadline = Clock::now() + wait;
    // Tested again after each wake-up, as it may be spurious or meant for a smaller size. A size
    // already reached returns without sleeping.
    while (projectedFileSize_ < size && !stop.load()) {
        if (changed_.wait_until(lock.Native(), deadline) == std::cv_status::timeout) break;
    }
    --waiters_;
    // Decided by the mark, not by how the loop ended: an advance that coincides with the time-out
    // still gives true.
    return projectedFileSize_ >= size;
}

void FileSizeMonitor::Wake() {
    {
        // Taken so that a waiter between its check and its sleep cannot miss the wake-up.
        const UniqueLock<Mutex> lock(mutex_);
    }
    changed_.notify_all();
}

std::size_t FileSizeMonitor::GetWaiterCount() const {
    const UniqueLock<Mutex> lock(mutex_);
    return waiters_;
}

}  // namespace pmx::file
