#pragma once

#include <memory>
#include <string>

#include "engine/transfer/TransferCallEvent.h"

namespace pmx {

// "IsSuperset": whether a folder holds every file of the package.
class IsSupersetEvent : public TransferCallEvent<bool> {
public:
    // Yes.
    IsSupersetEvent(const TransferLock& lock, const std::shared_ptr<TransferWorkInterface>& iface,
                    std::string destPath, bool ignoreHidden);
    // No, for the reason in `failure`.
    IsSupersetEvent(const TransferLock& lock, const std::shared_ptr<TransferWorkInterface>& iface,
                    std::string destPath, bool ignoreHidden, std::string failure);

    // The call record, then "data": "destPath", "ignoreHidden", and for a no "failure".
    void LogImpl(const std::shared_ptr<TrackEventWork>& work) const override;

private:
    const std::string destPath_;
    const bool ignoreHidden_;
    const std::string failure_;
};

}  // namespace pmx
