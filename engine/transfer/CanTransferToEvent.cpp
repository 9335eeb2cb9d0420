/*
 * Captures the answer of a "CanTransferTo" call with its space figures, and writes them to the log
 * tree when asked.
 */
#include "engine/transfer/CanTransferToEvent.h"

#include <utility>

namespace pmx {

// The figures are stored in constant members, so a later LogImpl reports them as they were passed
// here, even if the disk has changed since.
CanTransferToEvent::CanTransferToEvent(const TransferLock& lock,
                                       const std::shared_ptr<TransferWorkInterface>& iface,
                                       bool returned, std::string destPath, uint64_t allocatedSpace,
                                       uint64_t availableSpace, uint64_t transferSize)
    : TransferCallEvent<bool>(lock, iface, "CanTransferTo", returned),
      destPath_(std::move(destPath)),
      allocatedSpace_(allocatedSpace),
      availableSpace_(availableSpace),
      transferSize_(transferSize) {}

void CanTransferToEvent::LogImpl(const std::shared_ptr<TrackEventWork>& work) const {
    TransferCallEvent<bool>::LogImpl(work);
    // The reference points into the work's own tree, so the puts below fill that record directly.
    boost::property_tree::ptree& data = work->Tree().put_child("data", {});
    data.put("destPath", destPath_);
    data.put("allocatedSpace", allocatedSpace_);
    data.put("availableSpace", availableSpace_);
    data.put("transferSize", transferSize_);
}

}  // namespace pmx
