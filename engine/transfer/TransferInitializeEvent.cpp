/*
 * Supplies the name and counter for started initialization; reporting is inherited from the base.
 */
#include "engine/transfer/TransferInitializeEvent.h"

namespace pmx {

TransferInitializeEvent::TransferInitializeEvent(
    const TransferLock& lock, const std::shared_ptr<TransferWorkInterface>& iface)
    : SimpleTransferEvent(lock, iface, "Initialize", "numInitializes") {}

}  // namespace pmx
