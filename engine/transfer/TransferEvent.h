#pragma once

#include <memory>

#include "engine/model/TransferBehavior.h"
#include "engine/model/TransferParams.h"
#include "engine/transfer/StandardTransferLink.h"

namespace pmx {

class TrackEventWork;
class TransferWorkInterface;

// A published change of a transfer: built while the transfer's mutex is held, from copies of
// the transfer's parameters and services, and tracked (logged, and for most kinds reported as
// analytics) once, after the mutex has been released. Holds copies and shared pointers to
// immutable things only, so it is safe to track after the transfer moved on or was reset.
//
// Thread-safety: built under the transfer's lock (the lock argument proves it); Track is called
// by one thread, with no transfer lock held.
class TransferEvent {
public:
    virtual ~TransferEvent();
    TransferEvent(const TransferEvent&) = delete;
    TransferEvent& operator=(const TransferEvent&) = delete;

    virtual void Track() const = 0;
    // Writes the event's log record into the work's tree.
    virtual void LogImpl(const std::shared_ptr<TrackEventWork>& work) const = 0;

protected:
    TransferEvent(const TransferLock& lock, const std::shared_ptr<TransferWorkInterface>& iface);

    const TransferParams params;
    const TransferBehavior behavior;
};

}  // namespace pmx
