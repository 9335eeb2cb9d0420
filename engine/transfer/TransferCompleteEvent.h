#pragma once

#include <memory>

#include "engine/transfer/TransferEndEvent.h"

namespace pmx {

class TransferStatusImpl;

// "Complete", counter "numCompletes": every byte was transferred and verified; reports the record's
// state.
class TransferCompleteEvent : public TransferEndEvent {
public:
    TransferCompleteEvent(const TransferLock& lock,
                          const std::shared_ptr<TransferWorkInterface>& iface,
                          const std::shared_ptr<TransferStatusImpl>& record);
};

}  // namespace pmx
