/*
 * Supplies the name and counter for a pause; tracking and reporting are inherited.
 */
#include "engine/transfer/TransferPauseEvent.h"

namespace pmx {

TransferPauseEvent::TransferPauseEvent(const TransferLock& lock,
                                       const std::shared_ptr<TransferWorkInterface>& iface)
    : SimpleTransferEvent(lock, iface, "Pause", "numPauses") {}

}  // namespace pmx
