#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/service/TransferContract.h"
#include "engine/service/TransferMonitor.h"
#include "engine/service/TransferMonitorCallback.h"
#include "engine/service/TransferMonitorImpl.h"

namespace pmx {
namespace {

using ::testing::_;
using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::Eq;
using ::testing::NiceMock;

constexpr auto kDeadline = std::chrono::seconds(60);
constexpr uint64_t kIntervalMs = 1;

class MockContract : public TransferContract {
public:
    MOCK_METHOD(TransferStatus, InitializeTransfer,
                (const std::string&, const std::string&, const std::string&), (override));
    MOCK_METHOD(TransferStatus, InitializeTransfer, (const std::string&, const std::string&),
                (override));
    MOCK_METHOD(bool, CanTransferTo, (const std::string&, const std::string&), (const, override));
    MOCK_METHOD(bool, CopyFromSource, (const std::string&, const std::string&, const std::string&),
                (const, override));
    MOCK_METHOD(TransferStatus, StartTransfer, (const std::string&, const std::string&),
                (override));
    MOCK_METHOD(TransferStatus, StartTransfer, (const std::string&), (override));
    MOCK_METHOD(TransferStatus, GetTransferStatus, (const std::string&), (const, override));
    MOCK_METHOD(TransferStatus, PauseTransfer, (const std::string&), (override));
    MOCK_METHOD(TransferStatus, ResumeTransfer, (const std::string&), (override));
    MOCK_METHOD(TransferStatus, RetryTransfer, (const std::string&), (override));
    MOCK_METHOD(TransferStatus, SuspendTransfer, (const std::string&), (override));
    MOCK_METHOD(TransferStatus, RestoreTransfer, (const std::string&), (override));
    MOCK_METHOD(TransferStatus, CancelTransfer, (const std::string&, bool), (override));
};

TransferStatus Status(const std::string& id, TransferState state,
                      TransferError error = TransferError::None, bool retryable = false) {
    TransferStatus status(id, state);
    status.error = error;
    status.retryable = retryable;
    return status;
}

// Records the callbacks it receives; `hook` runs on the monitor thread after each record.
class Recorder : public TransferMonitorCallback {
public:
    void OnTransferUpdate(const TransferStatus& status) override { Record("update", status); }
    void OnTransferInitialize(const TransferStatus& status) override {
        Record("initialize", status);
    }
    void OnTransferRetryableError(const TransferStatus& status) override {
        Record("retryable", status);
    }
    void OnTransferEnd(const TransferStatus& status) override { Record("end", status); }

    bool WaitForCalls(size_t count) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, kDeadline, [&] { return calls_.size() >= count; });
    }

    std::vector<std::string> Calls() {
        std::lock_guard<std::mutex> lock(mutex_);
        return calls_;
    }

    std::function<void(const std::string& call)> hook;

private:
    void Record(const std::string& call, const TransferStatus&) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            calls_.push_back(call);
        }
        changed_.notify_all();
        if (hook) hook(call);
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> calls_;
};

TEST(TransferMonitorTest, EachStatusGivesItsCallbacks) {
    struct Case {
        const char* name;
        TransferStatus status;
        std::vector<std::string> expected;  // empty: updates, subscription kept
    } cases[] = {
        {"unknown", Status("a", TransferState::Unknown), {"end"}},
        {"suspended", Status("a", TransferState::Suspended), {"end"}},
        {"completed", Status("a", TransferState::Completed), {"end"}},
        {"canceled", Status("a", TransferState::Canceled), {"end"}},
        {"completed with a retryable error",
         Status("a", TransferState::Completed, TransferError::NetworkError, true),
         {"end"}},
        {"fatal error",
         Status("a", TransferState::Transferring, TransferError::ChecksumError, false),
         {"end"}},
        {"initialized", Status("a", TransferState::Initialized), {"initialize"}},
        {"initialized with a retryable error",
         Status("a", TransferState::Initialized, TransferError::NetworkError, true),
         {"initialize", "retryable"}},
        {"initialized with a fatal error",
         Status("a", TransferState::Initialized, TransferError::DataError, false),
         {"end"}},
        {"retryable error while transferring",
         Status("a", TransferState::Transferring, TransferError::NetworkError, true),
         {"retryable"}},
        {"retryable error while initializing",
         Status("a", TransferState::Initializing, TransferError::NetworkError, true),
         {"retryable"}},
        {"initializing", Status("a", TransferState::Initializing), {}},
        {"transferring", Status("a", TransferState::Transferring), {}},
        {"paused", Status("a", TransferState::TransferringPaused), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NiceMock<MockContract> contract;
        ON_CALL(contract, GetTransferStatus(_)).WillByDefault([&c](const std::string& id) {
            // "z" is a healthy sentinel that the monitor polls after "a".
            return id == "a" ? c.status : Status(id, TransferState::Transferring);
        });
        // Callbacks outlive the monitor that calls them.
        Recorder a;
        Recorder z;
        TransferMonitor monitor(contract, kIntervalMs);
        monitor.Subscribe("a", a);
        if (c.expected.empty()) {
            ASSERT_TRUE(a.WaitForCalls(3));
            EXPECT_THAT(a.Calls(), Each(Eq("update")));
            continue;
        }
        ASSERT_TRUE(a.WaitForCalls(c.expected.size()));
        // Two sentinel updates mean at least one whole pass after "a" was dropped.
        monitor.Subscribe("z", z);
        ASSERT_TRUE(z.WaitForCalls(2));
        EXPECT_EQ(a.Calls(), c.expected);
    }
}

TEST(TransferMonitorTest, SubscribingTwiceKeepsTheFirstCallback) {
    NiceMock<MockContract> contract;
    ON_CALL(contract, GetTransferStatus(_)).WillByDefault([](const std::string& id) {
        return Status(id, TransferState::Transferring);
    });
    Recorder first;
    Recorder second;
    TransferMonitor monitor(contract, kIntervalMs);
    monitor.Subscribe("a", first);
    monitor.Subscribe("a", second);
    ASSERT_TRUE(first.WaitForCalls(3));
    EXPECT_TRUE(second.Calls().empty());

    // Once unsubscribed, the id takes a new callback.
    monitor.Unsubscribe("a");
    monitor.Subscribe("a", second);
    ASSERT_TRUE(second.WaitForCalls(2));
}

TEST(TransferMonitorTest, CallbackMaySubscribeAgain) {
    NiceMock<MockContract> contract;
    std::atomic<int> polls{0};
    ON_CALL(contract, GetTransferStatus(_)).WillByDefault([&polls](const std::string& id) {
        return Status(id, polls++ == 0 ? TransferState::Initialized : TransferState::Transferring);
    });
    Recorder recorder;
    TransferMonitor monitor(contract, kIntervalMs);
    // The host starts the transfer and watches it again, from inside the callback.
    recorder.hook = [&](const std::string& call) {
        if (call == "initialize") monitor.Subscribe("a", recorder);
    };
    monitor.Subscribe("a", recorder);
    ASSERT_TRUE(recorder.WaitForCalls(3));
    const std::vector<std::string> calls = recorder.Calls();
    EXPECT_EQ(calls[0], "initialize");
    EXPECT_EQ(calls[1], "update");
    EXPECT_EQ(calls[2], "update");
}

TEST(TransferMonitorTest, ExceptionsCostOnlyTheRestOfAPass) {
    NiceMock<MockContract> contract;
    std::atomic<int> pollsOfA{0};
    ON_CALL(contract, GetTransferStatus(_)).WillByDefault([&](const std::string& id) {
        if (id == "a" && pollsOfA++ < 2) throw std::runtime_error("service failed");
        return Status(id, id == "a" ? TransferState::Completed : TransferState::Transferring);
    });
    Recorder a;
    Recorder b;
    TransferMonitor monitor(contract, kIntervalMs);
    int throwsLeft = 1;  // only touched on the monitor thread
    b.hook = [&throwsLeft](const std::string&) {
        if (throwsLeft-- > 0) throw std::runtime_error("host failed");
    };
    monitor.Subscribe("a", a);
    monitor.Subscribe("b", b);
    ASSERT_TRUE(a.WaitForCalls(1));
    ASSERT_TRUE(b.WaitForCalls(3));
    EXPECT_THAT(a.Calls(), ElementsAre("end"));
    EXPECT_THAT(b.Calls(), Each(Eq("update")));
}

// Stopping while a callback runs waits for it, then polls nothing more.
TEST(TransferMonitorImplTest, StopWaitsForRunningCallbackAndEndsThePass) {
    NiceMock<MockContract> contract;
    ON_CALL(contract, GetTransferStatus(_)).WillByDefault([](const std::string& id) {
        return Status(id, TransferState::Transferring);
    });
    EXPECT_CALL(contract, GetTransferStatus("a")).Times(1);
    EXPECT_CALL(contract, GetTransferStatus("b")).Times(0);

    Recorder a;
    Recorder b;
    TransferMonitorImpl monitor(contract, kIntervalMs);
    std::atomic<bool> entered{false};
    std::atomic<bool> stopReturned{false};
    std::atomic<bool> sawStopWhileRunning{false};
    std::atomic<bool> stopReturnedWhileRunning{false};
    a.hook = [&](const std::string&) {
        entered = true;
        const auto deadline = std::chrono::steady_clock::now() + kDeadline;
        while (!monitor.IsStopped() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::yield();
        }
        sawStopWhileRunning = monitor.IsStopped();
        stopReturnedWhileRunning = stopReturned.load();
    };
    monitor.Subscribe("a", a);
    monitor.Subscribe("b", b);
    monitor.Start();
    ASSERT_TRUE(a.WaitForCalls(1));

    std::thread stopper([&] {
        monitor.Stop();
        stopReturned = true;
    });
    stopper.join();
    EXPECT_TRUE(entered);
    EXPECT_TRUE(sawStopWhileRunning);
    EXPECT_FALSE(stopReturnedWhileRunning);
    EXPECT_THAT(a.Calls(), ElementsAre("update"));
    EXPECT_TRUE(b.Calls().empty());
}

TEST(TransferMonitorTest, DestroyingWithoutSubscriptionsStopsPromptly) {
    NiceMock<MockContract> contract;
    EXPECT_CALL(contract, GetTransferStatus(_)).Times(0);
    // A long interval: destruction must wake the waiting thread rather than wait it out.
    TransferMonitor monitor(contract, 24 * 3600 * 1000);
}

}  // namespace
}  // namespace pmx
