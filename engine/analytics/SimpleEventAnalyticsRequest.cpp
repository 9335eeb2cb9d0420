/*
 * Writes a counter event: the event's name becomes the key of its single metric, and the
 * dimensions node gets the marker that JsonTreeWriter prints as {}.
 */
#include "engine/analytics/SimpleEventAnalyticsRequest.h"

#include <utility>

#include <boost/property_tree/ptree.hpp>

#include "engine/analytics/JsonTreeWriter.h"

namespace pmx {

SimpleEventAnalyticsRequest::SimpleEventAnalyticsRequest(const TransferParams& params,
                                                         std::string eventName)
    : EventAnalyticsRequest(params), eventName_(std::move(eventName)) {}

void SimpleEventAnalyticsRequest::WriteMetrics(boost::property_tree::ptree& metrics) const {
    metrics.put(eventName_, "1");
}

void SimpleEventAnalyticsRequest::WriteDimensions(boost::property_tree::ptree& dimensions) const {
    // The marker works only on a childless node; with children added as well, the writer would
    // throw.
    dimensions.put_value(JsonTreeWriter::kEmptyObject);
}

}  // namespace pmx
