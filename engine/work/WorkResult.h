#pragma once

#include <cstdint>

namespace pmx {

// How a work ended. Written into trees and logs as its decimal number.
enum class WorkResult : uint8_t {
    // The work did what it had to.
    Success = 0,
    // The work ended normally with a negative outcome; composites decide what it means.
    Failure = 1,
    // The work was interrupted before or while it ran.
    Interrupted = 2,
    // The work failed in a way that may succeed if run again.
    RetryableError = 3,
    // The work failed for good.
    FatalError = 4,
};

}  // namespace pmx
