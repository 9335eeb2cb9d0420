/*
 * Writes one node's counters and its host into the two trees the caller passes in. The counters
 * are copied at construction, so later changes to the caller's NodeMetrics do not reach the
 * record.
 */
#include "engine/analytics/OptimizerAnalyticsRequest.h"

#include <cstdint>
#include <utility>

#include <boost/property_tree/ptree.hpp>

namespace pmx {
namespace {

// Dividing by 1000.0 keeps the fraction: 1500 gives 1.5, where integer division would give 1.
double Seconds(uint64_t milliseconds) { return static_cast<double>(milliseconds) / 1000.0; }

}  // namespace

OptimizerAnalyticsRequest::OptimizerAnalyticsRequest(const TransferParams& params, std::string host,
                                                     const NodeMetrics& metrics)
    : EventAnalyticsRequest(params), host_(std::move(host)), metrics_(metrics) {}

void OptimizerAnalyticsRequest::WriteMetrics(boost::property_tree::ptree& metrics) const {
    metrics.put("bytes", metrics_.bytes);
    metrics.put("successBytes", metrics_.successBytes);
    metrics.put("firstByteTime", Seconds(metrics_.firstByteTime));
    metrics.put("requestTime", Seconds(metrics_.requestTime));
    metrics.put("successTime", Seconds(metrics_.successTime));
    metrics.put("numRequests", metrics_.numRequests);
    metrics.put("numErrors", metrics_.numErrors);
    metrics.put("numConnectFailures", metrics_.numConnectFailures);
    metrics.put("numHttpServerErrors", metrics_.numHttpServerErrors);
    metrics.put("numConnectionsReset", metrics_.numConnectionsReset);
    metrics.put("numDataMismatches", metrics_.numDataMismatches);
    metrics.put("numRequestTimeouts", metrics_.numRequestTimeouts);
}

void OptimizerAnalyticsRequest::WriteDimensions(boost::property_tree::ptree& dimensions) const {
    // Only the key is read as a tree path. The host is stored as a value, so the dots in it do not
    // nest.
    dimensions.put("cdn", host_);
}

}  // namespace pmx
