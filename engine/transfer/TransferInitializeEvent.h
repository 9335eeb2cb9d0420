#pragma once

#include <memory>

#include "engine/transfer/SimpleTransferEvent.h"

namespace pmx {

// "Initialize", counter "numInitializes": initialization was started.
class TransferInitializeEvent : public SimpleTransferEvent {
public:
    TransferInitializeEvent(const TransferLock& lock,
                            const std::shared_ptr<TransferWorkInterface>& iface);
};

}  // namespace pmx
