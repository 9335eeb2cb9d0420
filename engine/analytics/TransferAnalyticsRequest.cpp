/*
 * Turns a snapshot of a transfer, copied at construction, into a flat record of identifiers,
 * versions, state, bytes and duration.
 */
#include "engine/analytics/TransferAnalyticsRequest.h"

#include <boost/property_tree/ptree.hpp>

#include "platform/LibraryVersion.h"
#include "platform/PlatformVersion.h"

namespace pmx {

TransferAnalyticsRequest::TransferAnalyticsRequest(const TransferParams& params,
                                                   TransferState state, uint64_t transferBytes,
                                                   uint64_t durationMs)
    : params_(params), state_(state), transferBytes_(transferBytes), durationMs_(durationMs) {}

// put replaces the value of a key that already exists and leaves it in its place, so the
// documented order needs a tree without these keys.
void TransferAnalyticsRequest::Write(boost::property_tree::ptree& tree) const {
    tree.put("pid", params_.partnerId);
    tree.put("pkgid", params_.packageId);
    tree.put("vid", params_.versionId);
    tree.put("tid", params_.transferId);
    tree.put("pmxv", LibraryVersion());
    tree.put("osv", GlobalCachedPlatformVersion);
    tree.put("status", StatusName(state_));
    tree.put("transferBytes", transferBytes_);
    // The cast keeps the fraction: 2500 ms is written as 2.5, not 2.
    tree.put("duration", static_cast<double>(durationMs_) / 1000.0);
}

std::string TransferAnalyticsRequest::StatusName(TransferState state) {
    switch (state) {
        case TransferState::Suspended:
            return "suspended";
        case TransferState::Completed:
            return "completed";
        case TransferState::Canceled:
            return "canceled";
        // A state added to TransferState is reported as active until it gets a case here.
        default:
            return "active";
    }
}

}  // namespace pmx
