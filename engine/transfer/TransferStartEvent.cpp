/*
 * Uses the state event form without a record, so the report carries zero bytes and time.
 */
#include "engine/transfer/TransferStartEvent.h"

namespace pmx {

TransferStartEvent::TransferStartEvent(const TransferLock& lock,
                                       const std::shared_ptr<TransferWorkInterface>& iface)
    : TransferStateEvent(lock, iface, "Start", "numStarts", TransferState::Transferring) {}

}  // namespace pmx
