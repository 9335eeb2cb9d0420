#pragma once

#include <memory>

#include "engine/transfer/SimpleTransferEvent.h"

namespace pmx {

// "Pause", counter "numPauses": the transfer was paused.
class TransferPauseEvent : public SimpleTransferEvent {
public:
    TransferPauseEvent(const TransferLock& lock,
                       const std::shared_ptr<TransferWorkInterface>& iface);
};

}  // namespace pmx
