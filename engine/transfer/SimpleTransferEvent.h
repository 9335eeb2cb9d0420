#pragma once

#include <memory>
#include <string>

#include "engine/analytics/SimpleEventAnalyticsRequest.h"
#include "engine/transfer/TransferAnalyticsEvent.h"

namespace pmx {

// A transfer event reported as one counter ("numPauses" and the like) to the event endpoint.
class SimpleTransferEvent : public TransferAnalyticsEvent {
public:
    // ReportImpl(Event, counterRequest).
    void Report() const override;

protected:
    SimpleTransferEvent(const TransferLock& lock,
                        const std::shared_ptr<TransferWorkInterface>& iface, std::string name,
                        const std::string& counter);

    const SimpleEventAnalyticsRequest counterRequest;
};

}  // namespace pmx
