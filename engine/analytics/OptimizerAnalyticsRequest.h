#pragma once

#include <string>

#include "engine/analytics/EventAnalyticsRequest.h"
#include "engine/statistics/NodeMetrics.h"

namespace pmx {

// The request metrics of one download node since its previous report: byte counts and request
// counts as integers, the three time sums in seconds; dimensions {"cdn": the node's host}.
class OptimizerAnalyticsRequest : public EventAnalyticsRequest {
public:
    OptimizerAnalyticsRequest(const TransferParams& params, std::string host,
                              const NodeMetrics& metrics);

    void WriteMetrics(boost::property_tree::ptree& metrics) const override;
    void WriteDimensions(boost::property_tree::ptree& dimensions) const override;

private:
    const std::string host_;
    const NodeMetrics metrics_;
};

}  // namespace pmx
