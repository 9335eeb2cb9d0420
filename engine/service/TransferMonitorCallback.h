#pragma once

#include "engine/model/TransferStatus.h"

namespace pmx {

// What a transfer monitor reports about one subscribed transfer. Called on the monitor's thread
// with no monitor lock held; a host that drives a user interface must marshal the calls to its
// own thread. Every call but OnTransferUpdate ends the subscription first, so it fires once per
// subscription, and the callback may subscribe again from inside.
class TransferMonitorCallback {
public:
    virtual ~TransferMonitorCallback() = default;

    // A healthy transfer that is neither initialized nor over.
    virtual void OnTransferUpdate(const TransferStatus& status) = 0;
    // The transfer is ready to be started.
    virtual void OnTransferInitialize(const TransferStatus& status) = 0;
    // An error that a retry may clear.
    virtual void OnTransferRetryableError(const TransferStatus& status) = 0;
    // Unknown, suspended, completed, canceled, or failed for good.
    virtual void OnTransferEnd(const TransferStatus& status) = 0;

protected:
    TransferMonitorCallback() = default;
    TransferMonitorCallback(const TransferMonitorCallback&) = default;
    TransferMonitorCallback& operator=(const TransferMonitorCallback&) = default;
};

}  // namespace pmx
