/*
 * Records the outcome of an "IsSuperset" call for the log, with the folder asked about and, for a
 * no, the reason.
 */
#include "engine/transfer/IsSupersetEvent.h"

#include <utility>

namespace pmx {

// Passes true to the base and leaves failure_ empty; LogImpl never reads it in this case.
IsSupersetEvent::IsSupersetEvent(const TransferLock& lock,
                                 const std::shared_ptr<TransferWorkInterface>& iface,
                                 std::string destPath, bool ignoreHidden)
    : TransferCallEvent<bool>(lock, iface, "IsSuperset", true),
      destPath_(std::move(destPath)),
      ignoreHidden_(ignoreHidden) {}

// Passes false to the base, which is what makes LogImpl write the reason.
IsSupersetEvent::IsSupersetEvent(const TransferLock& lock,
                                 const std::shared_ptr<TransferWorkInterface>& iface,
                                 std::string destPath, bool ignoreHidden, std::string failure)
    : TransferCallEvent<bool>(lock, iface, "IsSuperset", false),
      destPath_(std::move(destPath)),
      ignoreHidden_(ignoreHidden),
      failure_(std::move(failure)) {}

void IsSupersetEvent::LogImpl(const std::shared_ptr<TrackEventWork>& work) const {
    TransferCallEvent<bool>::LogImpl(work);
    boost::property_tree::ptree& data = work->Tree().put_child("data", {});
    data.put("destPath", destPath_);
    data.put("ignoreHidden", ignoreHidden_);
    // Keyed on the answer, not on the text, so a no with an empty reason still has the key.
    if (!returned) data.put("failure", failure_);
}

}  // namespace pmx
