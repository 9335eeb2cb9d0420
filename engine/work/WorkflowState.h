#pragma once

#include <cstdint>

namespace pmx {

// Where a workflow stands. Ended and Killed are final.
enum class WorkflowState : uint8_t {
    // Created; Start not yet called.
    NotStarted = 0,
    // Simple works are dispatched.
    Running = 1,
    // Paused by Interrupt.
    Interrupted = 2,
    // Stopped on a retryable error, waiting for Retry.
    Halted = 3,
    // Both paused and stopped on a retryable error.
    InterruptedHalted = 4,
    // The tree finished, or a work failed fatally.
    Ended = 5,
    // Stopped by Kill.
    Killed = 6,
};

}  // namespace pmx
