#pragma once

#include <chrono>
#include <cstdint>

namespace pmx {

// A point on the monotonic clock, kept as the clock's native count (nanoseconds).
// A plain value: copy it freely across threads.
class Timestamp {
public:
    using Clock = std::chrono::steady_clock;

    Timestamp() = default;
    explicit Timestamp(Clock::time_point point) : nanoseconds_(ToNanoseconds(point)) {}

    static Timestamp Now() { return Timestamp(Clock::now()); }

    // Whole milliseconds from `earlier` to this point, truncated. A point before `earlier` gives
    // 0 rather than wrapping to an absurd duration.
    uint64_t operator-(const Timestamp& earlier) const {
        if (nanoseconds_ <= earlier.nanoseconds_) return 0;
        return static_cast<uint64_t>(nanoseconds_ - earlier.nanoseconds_) / 1000000u;
    }

    int64_t Nanoseconds() const { return nanoseconds_; }
    bool operator<(const Timestamp& other) const { return nanoseconds_ < other.nanoseconds_; }
    bool operator==(const Timestamp& other) const { return nanoseconds_ == other.nanoseconds_; }

private:
    static int64_t ToNanoseconds(Clock::time_point point) {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(point.time_since_epoch())
            .count();
    }

    int64_t nanoseconds_ = 0;
};

}  // namespace pmx
