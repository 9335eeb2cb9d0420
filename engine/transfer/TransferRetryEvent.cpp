/*
 * Supplies the name and counter for a retry; no error details are passed along.
 */
#include "engine/transfer/TransferRetryEvent.h"

namespace pmx {

TransferRetryEvent::TransferRetryEvent(const TransferLock& lock,
                                       const std::shared_ptr<TransferWorkInterface>& iface)
    : SimpleTransferEvent(lock, iface, "Retry", "numRetries") {}

}  // namespace pmx
