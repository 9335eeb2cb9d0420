#pragma once

#include <cstdint>
#include <string>

#include "engine/model/TransferError.h"
#include "engine/model/TransferState.h"

namespace pmx {

// A self-contained snapshot of one transfer, answered by every service operation.
struct TransferStatus {
    // "?": an id, version or path that is not specified. A literal, so it is usable during
    // static initialisation.
    static constexpr char Uninitialized[] = "?";

    TransferStatus(const std::string& transferId, TransferState state);
    explicit TransferStatus(TransferError error);

    std::string transferId;
    std::string partnerId = Uninitialized;
    std::string packageId = Uninitialized;
    std::string versionId = Uninitialized;
    std::string destPath = Uninitialized;
    TransferState state = TransferState::Unknown;
    TransferError error = TransferError::None;
    // For people: what failed (URL, host or file) and why. Empty while error is None.
    std::string errorMessage;
    bool retryable = false;
    std::string runPath;
    // Bytes fetched from the network and accepted.
    uint64_t transferredBytes = 0;
    // Bytes of chunks that were valid on disk already and were not fetched.
    uint64_t inPlaceBytes = 0;
    uint64_t progressBytes = 0;
    uint64_t verifiedBytes = 0;
    uint64_t totalBytes = 0;
    uint64_t bytesPerSecond = 0;
    int32_t secondsRemaining = -1;
};

}  // namespace pmx
