#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/transfer/TransferCallEvent.h"

namespace pmx {

// "IsSubset": whether a folder holds only files of the package (with their sizes, when asked).
class IsSubsetEvent : public TransferCallEvent<bool> {
public:
    // Yes.
    IsSubsetEvent(const TransferLock& lock, const std::shared_ptr<TransferWorkInterface>& iface,
                  std::string destPath, bool confirmSize);
    // No, for the reason in `failure`.
    IsSubsetEvent(const TransferLock& lock, const std::shared_ptr<TransferWorkInterface>& iface,
                  std::string destPath, bool confirmSize, std::string failure);
    // No: the file at `path` has `actualSize` bytes, not the package's size.
    IsSubsetEvent(const TransferLock& lock, const std::shared_ptr<TransferWorkInterface>& iface,
                  std::string destPath, std::string path, uint64_t actualSize);

    // The call record, then "data": "destPath", "confirmSize", and for a no "failure" and, when
    // known, "actualSize".
    void LogImpl(const std::shared_ptr<TrackEventWork>& work) const override;

private:
    const std::string destPath_;
    const bool confirmSize_;
    const std::string failure_;
    const uint64_t actualSize_ = 0;
    const bool hasActualSize_ = false;
};

}  // namespace pmx
