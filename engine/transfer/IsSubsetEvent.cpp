/*
 * Records the outcome of an "IsSubset" call for the log. The constructor chosen fixes the answer
 * and which details exist, and LogImpl writes only those.
 */
#include "engine/transfer/IsSubsetEvent.h"

#include <utility>

namespace pmx {

IsSubsetEvent::IsSubsetEvent(const TransferLock& lock,
                             const std::shared_ptr<TransferWorkInterface>& iface,
                             std::string destPath, bool confirmSize)
    : TransferCallEvent<bool>(lock, iface, "IsSubset", true),
      destPath_(std::move(destPath)),
      confirmSize_(confirmSize) {}

// Leaves hasActualSize_ false, so no size is logged for this kind of failure.
IsSubsetEvent::IsSubsetEvent(const TransferLock& lock,
                             const std::shared_ptr<TransferWorkInterface>& iface,
                             std::string destPath, bool confirmSize, std::string failure)
    : TransferCallEvent<bool>(lock, iface, "IsSubset", false),
      destPath_(std::move(destPath)),
      confirmSize_(confirmSize),
      failure_(std::move(failure)) {}

// Takes no confirmSize, since a size mismatch implies that sizes were compared. The path doubles
// as the failure text.
IsSubsetEvent::IsSubsetEvent(const TransferLock& lock,
                             const std::shared_ptr<TransferWorkInterface>& iface,
                             std::string destPath, std::string path, uint64_t actualSize)
    : TransferCallEvent<bool>(lock, iface, "IsSubset", false),
      destPath_(std::move(destPath)),
      confirmSize_(true),
      failure_(std::move(path)),
      actualSize_(actualSize),
      hasActualSize_(true) {}

void IsSubsetEvent::LogImpl(const std::shared_ptr<TrackEventWork>& work) const {
    TransferCallEvent<bool>::LogImpl(work);
    boost::property_tree::ptree& data = work->Tree().put_child("data", {});
    data.put("destPath", destPath_);
    data.put("confirmSize", confirmSize_);
    if (returned) return;
    data.put("failure", failure_);
    // A flag decides rather than the number, because 0 is a real size: an empty file where 100
    // bytes were expected still logs "actualSize" 0.
    if (hasActualSize_) data.put("actualSize", actualSize_);
}

}  // namespace pmx
