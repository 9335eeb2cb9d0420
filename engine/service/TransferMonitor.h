#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace pmx {

class TransferContract;
class TransferMonitorCallback;
class TransferMonitorImpl;

// Polls subscribed transfers on one background thread, every `intervalMs` milliseconds (at
// least 10; shorter intervals are raised to that), and turns each status into one callback (see
// TransferMonitorCallback). Polling starts at construction; destruction stops the thread and
// joins it, waiting for a callback in progress.
//
// Thread-safe. The contract and every subscribed callback are not owned: the contract must
// outlive the monitor, a callback its subscription. Once Unsubscribe returns on another thread,
// the subscription's callback is not running and is not called again, so it may be destroyed;
// the caller must therefore not hold anything that callback waits for. The monitor must not be
// destroyed from one of its own callbacks.
class TransferMonitor {
public:
    TransferMonitor(const TransferContract& contract, uint64_t intervalMs);
    ~TransferMonitor();
    TransferMonitor(const TransferMonitor&) = delete;
    TransferMonitor& operator=(const TransferMonitor&) = delete;

    // An id that is already subscribed keeps its first callback.
    void Subscribe(const std::string& transferId, TransferMonitorCallback& callback);
    // Ends the id's subscription, waiting for a call of its callback in progress, except from
    // inside a callback of this monitor (which may end its own subscription).
    void Unsubscribe(const std::string& transferId);

private:
    std::unique_ptr<TransferMonitorImpl> impl_;
};

}  // namespace pmx
