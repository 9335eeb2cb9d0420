#pragma once

#include <memory>
#include <string>

#include "engine/analytics/TransferAnalyticsRequest.h"
#include "engine/transfer/SimpleTransferEvent.h"

namespace pmx {

// A counter event that also sends a transfer record (state, bytes and time) to the transfer
// endpoint.
class TransferStateEvent : public SimpleTransferEvent {
public:
    // The counter, then ReportImpl(TransferReport, stateRequest).
    void Report() const override;

protected:
    TransferStateEvent(const TransferLock& lock,
                       const std::shared_ptr<TransferWorkInterface>& iface, std::string name,
                       const std::string& counter, TransferState state);
    // The record's bytes and active time since its previous report.
    TransferStateEvent(const TransferLock& lock,
                       const std::shared_ptr<TransferWorkInterface>& iface, std::string name,
                       const std::string& counter, TransferState state, TransferStatusImpl& record);

    const TransferAnalyticsRequest stateRequest;
};

}  // namespace pmx
