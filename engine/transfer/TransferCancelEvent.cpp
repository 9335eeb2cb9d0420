/*
 * Fills in the end-event base for a cancellation; the state is read from the record once, at
 * construction, so the record must not be null.
 */
#include "engine/transfer/TransferCancelEvent.h"

#include "engine/model/TransferStatusImpl.h"

namespace pmx {

TransferCancelEvent::TransferCancelEvent(const TransferLock& lock,
                                         const std::shared_ptr<TransferWorkInterface>& iface,
                                         const std::shared_ptr<TransferStatusImpl>& record)
    : TransferEndEvent(lock, iface, "Cancel", "numCancels", record->Status().state, *record) {}

}  // namespace pmx
