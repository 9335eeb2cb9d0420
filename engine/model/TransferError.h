#pragma once

#include <cstdint>

namespace pmx {

// Why a transfer failed. Written to logs, records and analytics as its decimal number, so the
// values are fixed.
enum class TransferError : uint8_t {
    None = 0,
    DataError = 1,
    NetworkError = 2,
    OutOfMemory = 3,
    InsufficientSpace = 4,
    FileAccessError = 5,
    ChecksumError = 6,
    FileError = 7,
    RequestError = 8,
    UnknownError = 9,
    LocationRestricted = 10,
};

}  // namespace pmx
