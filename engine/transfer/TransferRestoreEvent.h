#pragma once

#include <memory>

#include "engine/transfer/TransferStateEvent.h"

namespace pmx {

// "Restore", counter "numRestores": a suspended transfer was restored; reports state Initializing.
class TransferRestoreEvent : public TransferStateEvent {
public:
    TransferRestoreEvent(const TransferLock& lock,
                         const std::shared_ptr<TransferWorkInterface>& iface);
};

}  // namespace pmx
