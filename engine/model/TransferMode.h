#pragma once

#include <cstdint>

namespace pmx {

// Which byte counter measures a transfer's headway for its time estimate. Other values may
// arrive from stored records; they count nothing.
enum class TransferMode : int32_t {
    Download = 0,
    Verification = 1,
};

}  // namespace pmx
