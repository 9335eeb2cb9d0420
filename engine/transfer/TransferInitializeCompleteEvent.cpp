/*
 * Supplies the name and counter for finished initialization; the simple event base does the rest.
 */
#include "engine/transfer/TransferInitializeCompleteEvent.h"

namespace pmx {

TransferInitializeCompleteEvent::TransferInitializeCompleteEvent(
    const TransferLock& lock, const std::shared_ptr<TransferWorkInterface>& iface)
    : SimpleTransferEvent(lock, iface, "InitializeComplete", "numInitializeCompletes") {}

}  // namespace pmx
