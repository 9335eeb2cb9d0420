#pragma once

#include <memory>

#include "engine/transfer/TransferStateEvent.h"

namespace pmx {

// "Start", counter "numStarts": the transfer was started into its destination; reports state
// Transferring.
class TransferStartEvent : public TransferStateEvent {
public:
    TransferStartEvent(const TransferLock& lock,
                       const std::shared_ptr<TransferWorkInterface>& iface);
};

}  // namespace pmx
