#pragma once

#include "engine/manifest/OutputManifest.h"
#include "engine/model/TransferParams.h"

namespace pmx {

// The frame of every record sent to the event endpoint: who and what ("pid", "pkgid", "vid",
// "pmxv", "osv"; no transfer id), then a "metrics" object and a "dimensions" object that each
// kind of event fills. Immutable once built.
class EventAnalyticsRequest : public OutputManifest {
public:
    void Write(boost::property_tree::ptree& tree) const override;
    virtual void WriteMetrics(boost::property_tree::ptree& metrics) const = 0;
    virtual void WriteDimensions(boost::property_tree::ptree& dimensions) const = 0;

    const TransferParams& Params() const { return params_; }

protected:
    explicit EventAnalyticsRequest(const TransferParams& params);

private:
    const TransferParams params_;
};

}  // namespace pmx
