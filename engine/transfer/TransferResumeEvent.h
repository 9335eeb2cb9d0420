#pragma once

#include <memory>

#include "engine/transfer/SimpleTransferEvent.h"

namespace pmx {

// "Resume", counter "numResumes": the transfer was resumed.
class TransferResumeEvent : public SimpleTransferEvent {
public:
    TransferResumeEvent(const TransferLock& lock,
                        const std::shared_ptr<TransferWorkInterface>& iface);
};

}  // namespace pmx
