#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include "platform/Mutex.h"
#include "platform/ThreadSafety.h"

namespace pmx {

class TransferEvent;

// Tracks one transfer's events in the order the transfer published them. Events are numbered
// under the transfer's lock but tracked after it is released, possibly by several threads at
// once; the sequence hands each event to Track only after every earlier one. Whoever publishes
// the next event in line tracks it, and any later events that are waiting, on its own thread;
// nobody ever waits for another thread.
//
// Thread-safety: internally synchronised by a leaf mutex that is never held while an event is
// tracked. Shared by a transfer's generations and outlives the transfer while events are
// pending.
class TransferEventSequence {
public:
    TransferEventSequence() = default;
    TransferEventSequence(const TransferEventSequence&) = delete;
    TransferEventSequence& operator=(const TransferEventSequence&) = delete;

    // The event's place in line. Call with the transfer's lock held, and publish every number
    // taken.
    uint64_t Next();
    // Tracks the event once every earlier one has been. Never throws: a failing event is lost,
    // not the ones after it.
    void Publish(uint64_t number, std::unique_ptr<const TransferEvent> event);

private:
    Mutex mutex_;
    uint64_t issued_ PMX_GUARDED_BY(mutex_) = 0;
    uint64_t next_ PMX_GUARDED_BY(mutex_) = 0;
    bool tracking_ PMX_GUARDED_BY(mutex_) = false;
    std::map<uint64_t, std::unique_ptr<const TransferEvent>> pending_ PMX_GUARDED_BY(mutex_);
};

}  // namespace pmx
