#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "engine/service/TransferStatus.h"

namespace pmx {

class TransferContract;
class TransferMonitorCallback;

// The polling thread behind TransferMonitor. Start once, Stop once (Stop joins); Stop must not be
// called from the polling thread. Subscribe and Unsubscribe are thread-safe.
class TransferMonitorImpl {
public:
    TransferMonitorImpl(const TransferContract& contract, uint64_t intervalMs);
    ~TransferMonitorImpl();
    TransferMonitorImpl(const TransferMonitorImpl&) = delete;
    TransferMonitorImpl& operator=(const TransferMonitorImpl&) = delete;

    void Start();
    void Stop();

    void Subscribe(const std::string& transferId, TransferMonitorCallback& callback);
    void Unsubscribe(const std::string& transferId);
    // True from the moment Stop begins.
    bool IsStopped() const;

private:
    void Poll();
    // Waits out most of an interval; false once stopped.
    bool WaitForPoll();
    void PollSubscriptions();
    void Dispatch(const std::string& transferId, TransferMonitorCallback& callback,
                  const TransferStatus& status);

    // Constant after construction.
    const TransferContract& contract_;
    const uint64_t intervalMs_;

    mutable std::mutex mutex_;
    // Wakes the thread early, only to stop it.
    std::condition_variable wakeUp_;
    // State below is protected by mutex_.
    bool stopped_ = false;
    std::map<std::string, TransferMonitorCallback*> subscriptions_;

    std::thread thread_;
};

}  // namespace pmx
