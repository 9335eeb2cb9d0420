#pragma once

#include <memory>

#include "engine/transfer/SimpleTransferEvent.h"

namespace pmx {

// "InitializeComplete", counter "numInitializeCompletes": the manifests were accepted; the transfer
// waits for Start.
class TransferInitializeCompleteEvent : public SimpleTransferEvent {
public:
    TransferInitializeCompleteEvent(const TransferLock& lock,
                                    const std::shared_ptr<TransferWorkInterface>& iface);
};

}  // namespace pmx
