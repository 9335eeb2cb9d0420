/*
 * Pairs a counter with a transfer report whose contents are fixed at construction, either with
 * zero progress or with progress taken from a status record.
 */
#include "engine/transfer/TransferStateEvent.h"

#include <utility>

namespace pmx {

// For changes with no progress to report: bytes and time are both 0. The base must be constructed
// first, since it fills params.
TransferStateEvent::TransferStateEvent(const TransferLock& lock,
                                       const std::shared_ptr<TransferWorkInterface>& iface,
                                       std::string name, const std::string& counter,
                                       TransferState state)
    : SimpleTransferEvent(lock, iface, std::move(name), counter),
      stateRequest(params, state, 0, 0) {}

TransferStateEvent::TransferStateEvent(const TransferLock& lock,
                                       const std::shared_ptr<TransferWorkInterface>& iface,
                                       std::string name, const std::string& counter,
                                       TransferState state, TransferStatusImpl& record)
    : SimpleTransferEvent(lock, iface, std::move(name), counter),
      stateRequest(StateSinceReport(state, record)) {}

// The counter goes out before the transfer report; end events override this with the reverse
// order.
void TransferStateEvent::Report() const {
    SimpleTransferEvent::Report();
    ReportImpl(EventType::TransferReport, stateRequest);
}

}  // namespace pmx
