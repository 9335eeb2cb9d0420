/*
 * Fills in the end-event base for a completion; the state is the one the record holds at
 * construction, and the record must not be null.
 */
#include "engine/transfer/TransferCompleteEvent.h"

#include "engine/model/TransferStatusImpl.h"

namespace pmx {

TransferCompleteEvent::TransferCompleteEvent(const TransferLock& lock,
                                             const std::shared_ptr<TransferWorkInterface>& iface,
                                             const std::shared_ptr<TransferStatusImpl>& record)
    : TransferEndEvent(lock, iface, "Complete", "numCompletes", record->Status().state, *record) {}

}  // namespace pmx
