/*
 * Builds one counter request at construction, from the params the base class has already set up,
 * and hands that same request over on Report.
 */
#include "engine/transfer/SimpleTransferEvent.h"

#include <utility>

namespace pmx {

SimpleTransferEvent::SimpleTransferEvent(const TransferLock& lock,
                                         const std::shared_ptr<TransferWorkInterface>& iface,
                                         std::string name, const std::string& counter)
    : TransferAnalyticsEvent(lock, iface, std::move(name)), counterRequest(params, counter) {}

void SimpleTransferEvent::Report() const { ReportImpl(EventType::Event, counterRequest); }

}  // namespace pmx
