#pragma once

#include <string>

#include "engine/analytics/SimpleEventAnalyticsRequest.h"

namespace pmx {

// A counter event that also carries an error summary: dimensions {"error": text} when the text
// is not empty, else an empty object.
class ErrorAnalyticsRequest : public SimpleEventAnalyticsRequest {
public:
    ErrorAnalyticsRequest(const TransferParams& params, std::string eventName,
                          std::string errorText);

    void WriteDimensions(boost::property_tree::ptree& dimensions) const override;

    const std::string& ErrorText() const { return errorText_; }

private:
    const std::string errorText_;
};

}  // namespace pmx
