#pragma once

#include <memory>

#include "engine/transfer/SimpleTransferEvent.h"

namespace pmx {

// "Retry", counter "numRetries": the transfer continues after a retryable error.
class TransferRetryEvent : public SimpleTransferEvent {
public:
    TransferRetryEvent(const TransferLock& lock,
                       const std::shared_ptr<TransferWorkInterface>& iface);
};

}  // namespace pmx
