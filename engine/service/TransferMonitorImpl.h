#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <string>
#include <thread>

#include "engine/model/TransferStatus.h"
#include "platform/Mutex.h"
#include "platform/ThreadSafety.h"

namespace pmx {

class TransferContract;
class TransferMonitorCallback;

// The polling thread behind TransferMonitor. Start once, Stop once (Stop joins); Stop must not be
// called from the polling thread. Subscribe and Unsubscribe are thread-safe.
class TransferMonitorImpl {
public:
    // Shorter intervals are raised to this: below it the wait rounds down to nothing and the
    // thread would spin.
    static constexpr uint64_t kMinIntervalMs = 10;

    TransferMonitorImpl(const TransferContract& contract, uint64_t intervalMs);
    ~TransferMonitorImpl();
    TransferMonitorImpl(const TransferMonitorImpl&) = delete;
    TransferMonitorImpl& operator=(const TransferMonitorImpl&) = delete;

    void Start();
    void Stop();

    void Subscribe(const std::string& transferId, TransferMonitorCallback& callback);
    // Ends the id's subscription. From any thread but the polling thread it also waits until a
    // call of that id's callback in progress has returned; on the polling thread (from inside a
    // callback) nothing else can be running, so it returns at once.
    void Unsubscribe(const std::string& transferId);
    // True from the moment Stop begins.
    bool IsStopped() const;

private:
    struct Subscription {
        TransferMonitorCallback* callback;
        // Tells this subscription from a later one of the same id.
        uint64_t serial;
    };
    enum class Outcome { Update, Initialize, RetryableError, End };

    void Poll();
    // Waits out most of an interval; false once stopped.
    bool WaitForPoll();
    void PollSubscriptions();
    void PollSubscription(const std::string& transferId, uint64_t serial);
    bool IsSubscribed(const std::string& transferId, uint64_t serial) const;
    // The callback of that exact subscription, marked as being called (and first unsubscribed
    // when `ends`); null when it was ended or replaced meanwhile, or the monitor is stopping.
    TransferMonitorCallback* BeginCall(const std::string& transferId, uint64_t serial, bool ends);
    void EndCall();

    static Outcome Classify(const TransferStatus& status);
    static void Call(TransferMonitorCallback& callback, Outcome outcome,
                     const TransferStatus& status);

    // Constant after construction.
    const TransferContract& contract_;
    const uint64_t intervalMs_;

    mutable Mutex mutex_;
    // Wakes the thread early, only to stop it.
    std::condition_variable wakeUp_;
    // Signalled when a callback returns, for Unsubscribe.
    std::condition_variable callEnded_;
    bool stopped_ PMX_GUARDED_BY(mutex_) = false;
    std::map<std::string, Subscription> subscriptions_ PMX_GUARDED_BY(mutex_);
    uint64_t lastSerial_ PMX_GUARDED_BY(mutex_) = 0;
    // The subscription whose callback is running; serial 0 while none is.
    std::string callingId_ PMX_GUARDED_BY(mutex_);
    uint64_t callingSerial_ PMX_GUARDED_BY(mutex_) = 0;
    std::thread::id pollingThread_ PMX_GUARDED_BY(mutex_);

    std::thread thread_;
};

}  // namespace pmx
