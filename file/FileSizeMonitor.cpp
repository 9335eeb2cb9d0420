#include "file/FileSizeMonitor.h"

#include <algorithm>
#include <chrono>

namespace pmx::file {

void FileSizeMonitor::UpdateProjectedFileSize(uint64_t size) {
    std::lock_guard<std::mutex> lock(mutex_);
    projectedFileSize_ = std::max(projectedFileSize_, size);
}

void FileSizeMonitor::AdvanceProjectedFileSize(uint64_t size) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        projectedFileSize_ = std::max(projectedFileSize_, size);
    }
    changed_.notify_all();
}

uint64_t FileSizeMonitor::GetProjectedFileSize() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return projectedFileSize_;
}

bool FileSizeMonitor::WaitForProjectedFileSize(uint64_t size, uint64_t milliseconds) {
    using Clock = std::chrono::steady_clock;
    // Saturate rather than overflow the clock for absurd waits.
    const auto maximum = std::chrono::duration_cast<std::chrono::milliseconds>(
        Clock::time_point::max() - Clock::now() - std::chrono::hours(24));
    const auto wait = std::chrono::milliseconds(
        std::min<uint64_t>(milliseconds, static_cast<uint64_t>(maximum.count())));
    std::unique_lock<std::mutex> lock(mutex_);
    ++waiters_;
    const bool reached =
        changed_.wait_until(lock, Clock::now() + wait, [&] { return projectedFileSize_ >= size; });
    --waiters_;
    return reached;
}

std::size_t FileSizeMonitor::GetWaiterCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return waiters_;
}

}  // namespace pmx::file
