#pragma once

#include <memory>

#include "engine/analytics/TransferAnalyticsRequest.h"
#include "engine/transfer/TransferAnalyticsEvent.h"

namespace pmx {

// The heartbeat of an active transfer ("PeriodicUpdate"): the bytes and time since the previous
// report, and every node's statistics.
class TransferPeriodicEvent : public TransferAnalyticsEvent {
public:
    TransferPeriodicEvent(const TransferLock& lock,
                          const std::shared_ptr<TransferWorkInterface>& iface,
                          TransferStatusImpl& record);

    // ReportImpl(TransferReport, stateRequest); then the node elements, when there are nodes.
    void Report() const override;

private:
    const TransferAnalyticsRequest stateRequest;
};

}  // namespace pmx
