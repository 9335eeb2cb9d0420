#pragma once

#include <cstdint>

namespace pmx {

// A duration in whole milliseconds.
struct Timespan {
    explicit Timespan(uint64_t ms = 0) : milliseconds(ms) {}
    uint64_t milliseconds;
};

}  // namespace pmx
