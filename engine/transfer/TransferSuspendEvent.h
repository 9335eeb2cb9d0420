#pragma once

#include <memory>

#include "engine/transfer/TransferEndEvent.h"

namespace pmx {

class TransferStatusImpl;

// "Suspend", counter "numSuspends": the transfer was suspended; built from the generation being
// suspended, so its bytes are reported once.
class TransferSuspendEvent : public TransferEndEvent {
public:
    TransferSuspendEvent(const TransferLock& lock,
                         const std::shared_ptr<TransferWorkInterface>& iface,
                         const std::shared_ptr<TransferStatusImpl>& record);
};

}  // namespace pmx
