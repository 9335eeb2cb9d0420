#pragma once

#include <string>

#include "engine/analytics/EventAnalyticsRequest.h"

namespace pmx {

// A counter event: metrics hold one member, named by the event, with the value 1; dimensions
// are an empty object. The name is a tree path: a name containing "." nests.
class SimpleEventAnalyticsRequest : public EventAnalyticsRequest {
public:
    SimpleEventAnalyticsRequest(const TransferParams& params, std::string eventName);

    void WriteMetrics(boost::property_tree::ptree& metrics) const override;
    void WriteDimensions(boost::property_tree::ptree& dimensions) const override;

    const std::string& EventName() const { return eventName_; }

private:
    const std::string eventName_;
};

}  // namespace pmx
