#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/transfer/TransferCallEvent.h"

namespace pmx {

// "CanTransferTo": whether the package fits in a destination, with the figures it was decided on.
class CanTransferToEvent : public TransferCallEvent<bool> {
public:
    CanTransferToEvent(const TransferLock& lock,
                       const std::shared_ptr<TransferWorkInterface>& iface, bool returned,
                       std::string destPath, uint64_t allocatedSpace, uint64_t availableSpace,
                       uint64_t transferSize);

    // The call record, then "data": "destPath", "allocatedSpace", "availableSpace",
    // "transferSize".
    void LogImpl(const std::shared_ptr<TrackEventWork>& work) const override;

private:
    const std::string destPath_;
    const uint64_t allocatedSpace_;
    const uint64_t availableSpace_;
    const uint64_t transferSize_;
};

}  // namespace pmx
