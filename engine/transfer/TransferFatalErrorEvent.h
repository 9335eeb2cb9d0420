#pragma once

#include <memory>

#include "engine/transfer/TransferErrorEvent.h"

namespace pmx {

class TransferStatusImpl;
class TransferStatusData;

// "FatalError", counter "numFatalErrors": the transfer ended with an error.
class TransferFatalErrorEvent : public TransferErrorEvent {
public:
    TransferFatalErrorEvent(const TransferLock& lock,
                            const std::shared_ptr<TransferWorkInterface>& iface,
                            const std::shared_ptr<TransferStatusImpl>& record,
                            const std::shared_ptr<const TransferStatusData>& error);
};

}  // namespace pmx
