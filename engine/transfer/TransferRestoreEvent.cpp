/*
 * Uses the state event form without a record, so the report carries zero bytes and zero time.
 */
#include "engine/transfer/TransferRestoreEvent.h"

namespace pmx {

TransferRestoreEvent::TransferRestoreEvent(const TransferLock& lock,
                                           const std::shared_ptr<TransferWorkInterface>& iface)
    : TransferStateEvent(lock, iface, "Restore", "numRestores", TransferState::Initializing) {}

}  // namespace pmx
