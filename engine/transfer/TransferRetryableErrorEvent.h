#pragma once

#include <memory>

#include "engine/transfer/TransferErrorEvent.h"

namespace pmx {

class TransferStatusImpl;
class TransferStatusData;

// "RetryableError", counter "numRetryableErrors": the transfer waits for Retry after a retryable
// error.
class TransferRetryableErrorEvent : public TransferErrorEvent {
public:
    TransferRetryableErrorEvent(const TransferLock& lock,
                                const std::shared_ptr<TransferWorkInterface>& iface,
                                const std::shared_ptr<TransferStatusImpl>& record,
                                const std::shared_ptr<const TransferStatusData>& error);
};

}  // namespace pmx
