/*
 * Captures progress since the previous report at construction and sends it when tracked.
 */
#include "engine/transfer/TransferPeriodicEvent.h"

#include "engine/model/TransferStatusImpl.h"

namespace pmx {

TransferPeriodicEvent::TransferPeriodicEvent(const TransferLock& lock,
                                             const std::shared_ptr<TransferWorkInterface>& iface,
                                             TransferStatusImpl& record)
    : TransferAnalyticsEvent(lock, iface, "PeriodicUpdate"),
      stateRequest(StateSinceReport(record.Status().state, record)) {}

// Unlike an error event, this reports even when no bytes or time have accumulated. The null
// argument means no counter accompanies the node statistics.
void TransferPeriodicEvent::Report() const {
    ReportImpl(EventType::TransferReport, stateRequest);
    ReportWithNodeStats(nullptr);
}

}  // namespace pmx
