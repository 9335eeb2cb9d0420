#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

namespace pmx {

// A running total that can also hand out its increase since the last time it was asked.
// Thread-safe: Add is a lock-free atomic add from any thread; TakeIncrement serialises on the
// counter's own mutex, so concurrent readers never report the same increase twice.
class IncrementalCounter {
public:
    IncrementalCounter() = default;

    void Add(uint64_t value) { total_.fetch_add(value, std::memory_order_relaxed); }
    uint64_t Total() const { return total_.load(std::memory_order_relaxed); }
    // The increase since the previous call (or since construction); advances the mark.
    uint64_t TakeIncrement();

    IncrementalCounter(const IncrementalCounter&) = delete;
    IncrementalCounter& operator=(const IncrementalCounter&) = delete;

private:
    std::atomic<uint64_t> total_{0};
    std::mutex mutex_;
    // The total at the last incremental read. Protected by mutex_.
    uint64_t reported_ = 0;
};

}  // namespace pmx
