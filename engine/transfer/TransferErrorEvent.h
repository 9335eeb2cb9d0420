#pragma once

#include <memory>
#include <string>

#include "engine/analytics/ErrorAnalyticsRequest.h"
#include "engine/analytics/TransferAnalyticsRequest.h"
#include "engine/transfer/TransferAnalyticsEvent.h"

namespace pmx {

class TransferStatusData;

// An error the transfer recorded: reports the bytes and time since the previous report (only
// when there are any), then the counter with the error's summary and every node's statistics.
// Its log record adds "errorMessage", the status's description for people, when there is one.
class TransferErrorEvent : public TransferAnalyticsEvent {
public:
    void Report() const override;
    void LogImpl(const std::shared_ptr<TrackEventWork>& work) const override;

protected:
    // `error` may be null (no summary).
    TransferErrorEvent(const TransferLock& lock,
                       const std::shared_ptr<TransferWorkInterface>& iface, std::string name,
                       const std::string& counter, TransferStatusImpl& record,
                       const std::shared_ptr<const TransferStatusData>& error);

    const ErrorAnalyticsRequest errorRequest;
    const TransferAnalyticsRequest stateRequest;

private:
    const std::string errorMessage_;
};

}  // namespace pmx
