/*
 * Passes the Suspended state explicitly and does not read it from the record, which supplies only
 * the progress and must not be null.
 */
#include "engine/transfer/TransferSuspendEvent.h"

#include "engine/model/TransferStatusImpl.h"

namespace pmx {

TransferSuspendEvent::TransferSuspendEvent(const TransferLock& lock,
                                           const std::shared_ptr<TransferWorkInterface>& iface,
                                           const std::shared_ptr<TransferStatusImpl>& record)
    : TransferEndEvent(lock, iface, "Suspend", "numSuspends", TransferState::Suspended, *record) {}

}  // namespace pmx
