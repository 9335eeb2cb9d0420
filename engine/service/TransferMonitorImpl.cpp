#include "engine/service/TransferMonitorImpl.h"

#include <chrono>
#include <utility>
#include <vector>

#include "engine/service/TransferContract.h"
#include "engine/service/TransferMonitorCallback.h"
#include "platform/Timestamp.h"

namespace pmx {
namespace {

bool IsOver(const TransferStatus& status) {
    switch (status.state) {
        case TransferState::Unknown:
        case TransferState::Suspended:
        case TransferState::Completed:
        case TransferState::Canceled:
            return true;
        default:
            return status.error != TransferError::None && !status.retryable;
    }
}

}  // namespace

TransferMonitorImpl::TransferMonitorImpl(const TransferContract& contract, uint64_t intervalMs)
    : contract_(contract), intervalMs_(intervalMs) {}

TransferMonitorImpl::~TransferMonitorImpl() { Stop(); }

void TransferMonitorImpl::Start() { thread_ = std::thread(&TransferMonitorImpl::Poll, this); }

void TransferMonitorImpl::Stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopped_ = true;
    }
    wakeUp_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void TransferMonitorImpl::Subscribe(const std::string& transferId,
                                    TransferMonitorCallback& callback) {
    std::lock_guard<std::mutex> lock(mutex_);
    subscriptions_.emplace(transferId, &callback);
}

void TransferMonitorImpl::Unsubscribe(const std::string& transferId) {
    std::lock_guard<std::mutex> lock(mutex_);
    subscriptions_.erase(transferId);
}

void TransferMonitorImpl::Poll() {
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
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stopped_) {
        const uint64_t elapsedMs = Timestamp::Now() - start;
        if (elapsedMs >= enoughMs) break;
        wakeUp_.wait_for(lock, std::chrono::milliseconds(intervalMs_ - elapsedMs));
    }
    return !stopped_;
}

void TransferMonitorImpl::PollSubscriptions() {
    std::vector<std::pair<std::string, TransferMonitorCallback*>> pass;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        pass.assign(subscriptions_.begin(), subscriptions_.end());
    }
    for (const auto& [transferId, callback] : pass) {
        if (IsStopped()) return;
        Dispatch(transferId, *callback, contract_.GetTransferStatus(transferId));
    }
}

// First match wins. Every outcome but an update ends the subscription before the callback runs,
// so the callback may subscribe again.
void TransferMonitorImpl::Dispatch(const std::string& transferId, TransferMonitorCallback& callback,
                                   const TransferStatus& status) {
    if (IsOver(status)) {
        Unsubscribe(transferId);
        callback.OnTransferEnd(status);
    } else if (status.state == TransferState::Initialized) {
        Unsubscribe(transferId);
        callback.OnTransferInitialize(status);
        if (status.error != TransferError::None) callback.OnTransferRetryableError(status);
    } else if (status.error != TransferError::None) {
        Unsubscribe(transferId);
        callback.OnTransferRetryableError(status);
    } else {
        callback.OnTransferUpdate(status);
    }
}

bool TransferMonitorImpl::IsStopped() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return stopped_;
}

}  // namespace pmx
