#pragma once

#include <cstdint>

namespace pmx {

// A transfer's life cycle. Written as its decimal number, so the values are fixed.
enum class TransferState : uint8_t {
    Unknown = 0,
    Initializing = 1,
    InitializingPaused = 2,
    Initialized = 3,
    Transferring = 4,
    TransferringPaused = 5,
    Suspended = 6,
    Completed = 7,
    Canceled = 8,
};

}  // namespace pmx
