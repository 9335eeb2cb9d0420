/*
 * Sends the final report of a generation, replacing the report order of the state event it derives
 * from.
 */
#include "engine/transfer/TransferEndEvent.h"

#include <utility>

namespace pmx {

TransferEndEvent::TransferEndEvent(const TransferLock& lock,
                                   const std::shared_ptr<TransferWorkInterface>& iface,
                                   std::string name, const std::string& counter,
                                   TransferState state, TransferStatusImpl& record)
    : TransferStateEvent(lock, iface, std::move(name), counter, state, record) {}

// Does not call the base Report, which would send the counter a second time: here it travels with
// the node statistics.
void TransferEndEvent::Report() const {
    ReportImpl(EventType::TransferReport, stateRequest);
    ReportWithNodeStats(&counterRequest);
}

}  // namespace pmx
