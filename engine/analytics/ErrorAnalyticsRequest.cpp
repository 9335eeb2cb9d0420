/*
 * Fills the dimensions that EventAnalyticsRequest::Write asks for through its virtual call: the
 * error text under one key, or whatever the simple event writes when there is no text to report.
 */
#include "engine/analytics/ErrorAnalyticsRequest.h"

#include <utility>

#include <boost/property_tree/ptree.hpp>

namespace pmx {

ErrorAnalyticsRequest::ErrorAnalyticsRequest(const TransferParams& params, std::string eventName,
                                             std::string errorText)
    : SimpleEventAnalyticsRequest(params, std::move(eventName)), errorText_(std::move(errorText)) {}

void ErrorAnalyticsRequest::WriteDimensions(boost::property_tree::ptree& dimensions) const {
    if (errorText_.empty()) return SimpleEventAnalyticsRequest::WriteDimensions(dimensions);
    // A literal key: the summary is data, never a path.
    dimensions.push_back({"error", boost::property_tree::ptree(errorText_)});
}

}  // namespace pmx
