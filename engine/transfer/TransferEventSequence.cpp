#include "engine/transfer/TransferEventSequence.h"

#include <utility>

#include "engine/transfer/TransferEvent.h"
#include "platform/UniqueLock.h"

namespace pmx {

uint64_t TransferEventSequence::Next() {
    const UniqueLock<Mutex> lock(mutex_);
    return issued_++;
}

void TransferEventSequence::Publish(uint64_t number, std::unique_ptr<const TransferEvent> event) {
    UniqueLock<Mutex> lock(mutex_);
    try {
        pending_.emplace(number, std::move(event));
    } catch (...) {
        // Without memory the event is lost. When it was next in line, the ones after it go on;
        // otherwise the sequence stops with it, as the log would under such a shortage anyway.
        if (number == next_) ++next_;
    }
    if (tracking_) return;
    tracking_ = true;
    for (auto it = pending_.find(next_); it != pending_.end(); it = pending_.find(next_)) {
        std::unique_ptr<const TransferEvent> ready = std::move(it->second);
        pending_.erase(it);
        ++next_;
        lock.unlock();
        try {
            if (ready) ready->Track();
        } catch (...) {
            // Logging and analytics never fail a transfer.
        }
        ready.reset();
        lock.lock();
    }
    tracking_ = false;
}

}  // namespace pmx
