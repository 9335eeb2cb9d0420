/*
 * Names the retryable variant of the error event; the record is dereferenced and must not be null,
 * while the error may be.
 */
#include "engine/transfer/TransferRetryableErrorEvent.h"

#include "engine/model/TransferStatusImpl.h"

namespace pmx {

TransferRetryableErrorEvent::TransferRetryableErrorEvent(
    const TransferLock& lock, const std::shared_ptr<TransferWorkInterface>& iface,
    const std::shared_ptr<TransferStatusImpl>& record,
    const std::shared_ptr<const TransferStatusData>& error)
    : TransferErrorEvent(lock, iface, "RetryableError", "numRetryableErrors", *record, error) {}

}  // namespace pmx
