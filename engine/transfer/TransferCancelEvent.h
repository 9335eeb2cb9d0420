#pragma once

#include <memory>

#include "engine/transfer/TransferEndEvent.h"

namespace pmx {

class TransferStatusImpl;

// "Cancel", counter "numCancels": the transfer was canceled; reports the record's state.
class TransferCancelEvent : public TransferEndEvent {
public:
    TransferCancelEvent(const TransferLock& lock,
                        const std::shared_ptr<TransferWorkInterface>& iface,
                        const std::shared_ptr<TransferStatusImpl>& record);
};

}  // namespace pmx
