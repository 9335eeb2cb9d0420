#include "engine/service/TransferMonitorImpl.h"

#include <algorithm>
#include <chrono>
#include <utility>
#include <vector>

#include "engine/service/TransferContract.h"
#include "engine/service/TransferMonitorCallback.h"
#include "platform/Timestamp.h"
#include "platform/UniqueLock.h"

namespace pmx {

TransferMonitorImpl::TransferMonitorImpl(const TransferContract& contract, uint64_t intervalMs)
    : contract_(contract), intervalMs_(std::max(intervalMs, kMinIntervalMs)) {}

TransferMonitorImpl::~TransferMonitorImpl() { Stop(); }

void TransferMonitorImpl::Start() { thread_ = std::thread(&TransferMonitorImpl::Poll, this); }

void TransferMonitorImpl::Stop() {
    {
        const UniqueLock<Mutex> lock(mutex_);
        stopped_ = true;
    }
    wakeUp_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void TransferMonitorImpl::Subscribe(const std::string& transferId,
                                    TransferMonitorCallback& callback) {
    const UniqueLock<Mutex> lock(mutex_);
    if (subscriptions_.count(transferId) != 0) return;
    subscriptions_.emplace(transferId, Subscription{&callback, ++lastSerial_});
}

// The caller may destroy the callback as soon as this returns, so a call in progress must end
// first; the subscription may already be gone, ended by that very call.
void TransferMonitorImpl::Unsubscribe(const std::string& transferId) {
    UniqueLock<Mutex> lock(mutex_);
    subscriptions_.erase(transferId);
    if (std::this_thread::get_id() == pollingThread_) return;
    const uint64_t calling = callingSerial_;
    if (calling == 0 || callingId_ != transferId) return;
    while (callingSerial_ == calling) callEnded_.wait(lock.Native());
}

void TransferMonitorImpl::Poll() {
    {
        const UniqueLock<Mutex> lock(mutex_);
        pollingThread_ = std::this_thread::get_id();
    }
    while (WaitForPoll()) {
        try {
            PollSubscriptions();
        } catch (...) {
            // A failing contract or callback costs the rest of this pass, not the monitor.
        }
    }
}

// Waking at 90% of the interval tolerates timer slack without drifting a whole interval late.
bool TransferMonitorImpl::WaitForPoll() {
    const Timestamp start = Timestamp::Now();
    const uint64_t enoughMs = intervalMs_ / 10 * 9 + intervalMs_ % 10 * 9 / 10;
    UniqueLock<Mutex> lock(mutex_);
    while (!stopped_) {
        const uint64_t elapsedMs = Timestamp::Now() - start;
        if (elapsedMs >= enoughMs) break;
        wakeUp_.wait_for(lock.Native(), std::chrono::milliseconds(intervalMs_ - elapsedMs));
    }
    return !stopped_;
}

void TransferMonitorImpl::PollSubscriptions() {
    std::vector<std::pair<std::string, uint64_t>> pass;
    {
        const UniqueLock<Mutex> lock(mutex_);
        for (const auto& [transferId, subscription] : subscriptions_) {
            pass.emplace_back(transferId, subscription.serial);
        }
    }
    for (const auto& [transferId, serial] : pass) {
        if (IsStopped()) return;
        PollSubscription(transferId, serial);
    }
}

// The subscription is looked up again after the status is in: it may have ended, or been
// replaced by a newer one of the same id, while the pass was under way.
void TransferMonitorImpl::PollSubscription(const std::string& transferId, uint64_t serial) {
    if (!IsSubscribed(transferId, serial)) return;
    const TransferStatus status = contract_.GetTransferStatus(transferId);
    const Outcome outcome = Classify(status);
    TransferMonitorCallback* callback = BeginCall(transferId, serial, outcome != Outcome::Update);
    if (callback == nullptr) return;
    try {
        Call(*callback, outcome, status);
    } catch (...) {
        EndCall();
        throw;
    }
    EndCall();
}

bool TransferMonitorImpl::IsSubscribed(const std::string& transferId, uint64_t serial) const {
    const UniqueLock<Mutex> lock(mutex_);
    const auto found = subscriptions_.find(transferId);
    return found != subscriptions_.end() && found->second.serial == serial;
}

TransferMonitorCallback* TransferMonitorImpl::BeginCall(const std::string& transferId,
                                                        uint64_t serial, bool ends) {
    const UniqueLock<Mutex> lock(mutex_);
    const auto found = subscriptions_.find(transferId);
    if (stopped_ || found == subscriptions_.end() || found->second.serial != serial) {
        return nullptr;
    }
    TransferMonitorCallback* callback = found->second.callback;
    if (ends) subscriptions_.erase(found);
    callingId_ = transferId;
    callingSerial_ = serial;
    return callback;
}

void TransferMonitorImpl::EndCall() {
    {
        const UniqueLock<Mutex> lock(mutex_);
        callingSerial_ = 0;
        callingId_.clear();
    }
    callEnded_.notify_all();
}

// First match wins.
TransferMonitorImpl::Outcome TransferMonitorImpl::Classify(const TransferStatus& status) {
    switch (status.state) {
        case TransferState::Unknown:
        case TransferState::Suspended:
        case TransferState::Completed:
        case TransferState::Canceled:
            return Outcome::End;
        default:
            break;
    }
    if (status.error != TransferError::None && !status.retryable) return Outcome::End;
    if (status.state == TransferState::Initialized) return Outcome::Initialize;
    if (status.error != TransferError::None) return Outcome::RetryableError;
    return Outcome::Update;
}

// Every outcome but an update has ended the subscription before the callback runs, so the
// callback may subscribe again.
void TransferMonitorImpl::Call(TransferMonitorCallback& callback, Outcome outcome,
                               const TransferStatus& status) {
    switch (outcome) {
        case Outcome::End:
            callback.OnTransferEnd(status);
            break;
        case Outcome::Initialize:
            callback.OnTransferInitialize(status);
            if (status.error != TransferError::None) callback.OnTransferRetryableError(status);
            break;
        case Outcome::RetryableError:
            callback.OnTransferRetryableError(status);
            break;
        case Outcome::Update:
            callback.OnTransferUpdate(status);
            break;
    }
}

bool TransferMonitorImpl::IsStopped() const {
    const UniqueLock<Mutex> lock(mutex_);
    return stopped_;
}

}  // namespace pmx
