/*
 * Writes the fields common to event records, then lets the subclass fill two nested trees through
 * WriteMetrics and WriteDimensions.
 */
#include "engine/analytics/EventAnalyticsRequest.h"

#include <utility>

#include <boost/property_tree/ptree.hpp>

#include "platform/LibraryVersion.h"
#include "platform/PlatformVersion.h"

namespace pmx {

EventAnalyticsRequest::EventAnalyticsRequest(const TransferParams& params) : params_(params) {}

void EventAnalyticsRequest::Write(boost::property_tree::ptree& tree) const {
    tree.put("pid", params_.partnerId);
    tree.put("pkgid", params_.packageId);
    tree.put("vid", params_.versionId);
    tree.put("pmxv", LibraryVersion());
    tree.put("osv", GlobalCachedPlatformVersion);
    boost::property_tree::ptree metrics;
    WriteMetrics(metrics);
    // Unlike put, which replaces an existing value, push_back appends, so writing twice into one
    // tree would leave two "metrics" children.
    tree.push_back({"metrics", std::move(metrics)});
    boost::property_tree::ptree dimensions;
    WriteDimensions(dimensions);
    tree.push_back({"dimensions", std::move(dimensions)});
}

}  // namespace pmx
