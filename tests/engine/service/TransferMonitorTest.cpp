/*
 * Tests the monitor that polls the status of subscribed transfers on its own thread and turns each
 * answer into callbacks. A mocked contract supplies the answers, and a recorder notes the
 * callbacks and can run a hook inside them, which lets a test block, throw or call back into the
 * monitor at that moment. Most tests subscribe, wait for a number of calls and compare the list.
 * To show that something no longer happens, they subscribe a second, healthy id and wait for its
 * updates, which proves that passes went on meanwhile. Recorders are declared before the monitor,
 * so they outlive its thread.
 */
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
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
#include "platform/Timestamp.h"

namespace pmx {
namespace {

using ::testing::_;
using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::Eq;
using ::testing::NiceMock;

// A bound for failing runs: waits return as soon as their condition holds, so a passing test does
// not sit it out.
constexpr auto kDeadline = std::chrono::seconds(60);
// The shortest interval the monitor accepts keeps tests that need several passes quick.
constexpr uint64_t kIntervalMs = TransferMonitorImpl::kMinIntervalMs;

// Waits on the calling thread until `condition` holds or `limit` passes; the condition's value.
template <class Condition>
bool WaitUntil(Condition condition, std::chrono::milliseconds limit = kDeadline) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // The condition is tried before the clock is read, so it is evaluated at least once even with
    // a limit of zero. It runs repeatedly while other threads work, so what it reads must be
    // atomic or locked.
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::yield();
    }
    return true;
}

// The tests give a behavior to GetTransferStatus alone, the one call the monitor is expected to
// make here. NiceMock keeps calls without an expectation from printing warnings.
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

// Every transfer healthy and under way: each pass gives an update.
void ReportTransferring(MockContract& contract) {
    ON_CALL(contract, GetTransferStatus(_)).WillByDefault([](const std::string& id) {
        return Status(id, TransferState::Transferring);
    });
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

    // Waits for at least this many calls; more may have arrived by the time it returns. False
    // means that the deadline passed first.
    bool WaitForCalls(size_t count) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, kDeadline, [&] { return calls_.size() >= count; });
    }

    // Returns a copy, because the monitor thread may append to the list as soon as the lock is
    // released.
    std::vector<std::string> Calls() {
        std::lock_guard<std::mutex> lock(mutex_);
        return calls_;
    }

    // Read on the monitor thread without the lock, so it must be set before the recorder is
    // subscribed.
    std::function<void(const std::string& call)> hook;

private:
    void Record(const std::string& call, const TransferStatus&) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            calls_.push_back(call);
        }
        // Waiters are notified, and the lock is released, before the hook runs. A test can
        // therefore see the call counted while the hook still blocks, and a hook may call
        // WaitForCalls or Calls without a deadlock.
        changed_.notify_all();
        if (hook) hook(call);
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> calls_;
};

// An ended state wins over any error, even a retryable one. Otherwise an error that is not
// retryable ends the watch, also in the Initialized state. Initialized with a retryable error
// gives two callbacks in a fixed order. Each of these outcomes also drops the subscription, so its
// callbacks come once; a plain update keeps it.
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
            // Three calls need three passes, so the subscription has survived the first two
            // updates.
            ASSERT_TRUE(a.WaitForCalls(3));
            EXPECT_THAT(a.Calls(), Each(Eq("update")));
            continue;
        }
        ASSERT_TRUE(a.WaitForCalls(c.expected.size()));
        // Two sentinel updates mean at least one whole pass after "a" was dropped.
        monitor.Subscribe("z", z);
        ASSERT_TRUE(z.WaitForCalls(2));
        // The comparison is exact: a subscription that had not been dropped would have been polled
        // again and added to the list.
        EXPECT_EQ(a.Calls(), c.expected);
    }
}

TEST(TransferMonitorTest, SubscribingTwiceKeepsTheFirstCallback) {
    NiceMock<MockContract> contract;
    ReportTransferring(contract);
    Recorder first;
    Recorder second;
    TransferMonitor monitor(contract, kIntervalMs);
    monitor.Subscribe("a", first);
    monitor.Subscribe("a", second);
    ASSERT_TRUE(first.WaitForCalls(3));
    // Three passes have gone to the first recorder by now, so a second subscription that had been
    // accepted would have shown up.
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
        // The first poll answers Initialized, which ends the subscription; later polls answer
        // Transferring, so updates can come only from the subscription made inside the callback.
        return Status(id, polls++ == 0 ? TransferState::Initialized : TransferState::Transferring);
    });
    Recorder recorder;
    TransferMonitor monitor(contract, kIntervalMs);
    // The host starts the transfer and watches it again, from inside the callback.
    recorder.hook = [&](const std::string& call) {
        // Subscribe is called on the monitor thread in the middle of a pass. It must not wait for
        // that pass, and the pass must not remove the new subscription when it drops the old one.
        if (call == "initialize") monitor.Subscribe("a", recorder);
    };
    monitor.Subscribe("a", recorder);
    ASSERT_TRUE(recorder.WaitForCalls(3));
    const std::vector<std::string> calls = recorder.Calls();
    // The list may already be longer than three, so the entries are checked one by one.
    EXPECT_EQ(calls[0], "initialize");
    EXPECT_EQ(calls[1], "update");
    EXPECT_EQ(calls[2], "update");
}

TEST(TransferMonitorTest, ExceptionsCostOnlyTheRestOfAPass) {
    NiceMock<MockContract> contract;
    std::atomic<int> pollsOfA{0};
    ON_CALL(contract, GetTransferStatus(_)).WillByDefault([&](const std::string& id) {
        // Polls 0 and 1 of "a" throw and poll 2 answers Completed. An exception must leave the
        // subscription in place, or the "end" awaited below would not come.
        if (id == "a" && pollsOfA++ < 2) throw std::runtime_error("service failed");
        return Status(id, id == "a" ? TransferState::Completed : TransferState::Transferring);
    });
    Recorder a;
    Recorder b;
    TransferMonitor monitor(contract, kIntervalMs);
    int throwsLeft = 1;  // only touched on the monitor thread
    // The recorder notes a call before it runs the hook, so the update that throws counts as the
    // first of the three awaited. The other two show that the monitor thread and the subscription
    // of "b" both survived it.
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
    ReportTransferring(contract);
    // An expectation without an action of its own uses the default set by ON_CALL, so "a" still
    // reports Transferring. One poll of "a" and none of "b" means that the pass was cut short
    // between the two.
    EXPECT_CALL(contract, GetTransferStatus("a")).Times(1);
    EXPECT_CALL(contract, GetTransferStatus("b")).Times(0);

    Recorder a;
    Recorder b;
    // The implementation class is used directly because the test needs Start, Stop and IsStopped.
    TransferMonitorImpl monitor(contract, kIntervalMs);
    std::atomic<bool> entered{false};
    std::atomic<bool> stopReturned{false};
    std::atomic<bool> sawStopWhileRunning{false};
    std::atomic<bool> stopReturnedWhileRunning{false};
    a.hook = [&](const std::string&) {
        entered = true;
        // The callback stays open until the stop has been requested, then looks at whether Stop
        // has returned. If Stop did not wait for the callback, it could return while this hook
        // still runs.
        sawStopWhileRunning = WaitUntil([&] { return monitor.IsStopped(); });
        stopReturnedWhileRunning = stopReturned.load();
    };
    // Both ids are subscribed before the start, so the first pass has "b" still ahead of it when
    // "a" blocks.
    monitor.Subscribe("a", a);
    monitor.Subscribe("b", b);
    monitor.Start();
    ASSERT_TRUE(a.WaitForCalls(1));

    std::thread stopper([&] {
        monitor.Stop();
        stopReturned = true;
    });
    // Stop returns after the callback has ended, so once the thread is joined the flags set by the
    // hook are final. Waiting for the recorded call alone would not do, as the call is recorded
    // before the hook begins.
    stopper.join();
    EXPECT_TRUE(entered);
    EXPECT_TRUE(sawStopWhileRunning);
    EXPECT_FALSE(stopReturnedWhileRunning);
    EXPECT_THAT(a.Calls(), ElementsAre("update"));
    EXPECT_TRUE(b.Calls().empty());
}

TEST(TransferMonitorTest, DestroyingWithoutSubscriptionsStopsPromptly) {
    // A day's interval: destruction must wake the waiting thread rather than wait it out. The
    // monitor lives on a thread of its own, so that one that fails to stop fails this test at
    // the deadline instead of hanging the suite.
    auto destroyed = std::make_shared<std::promise<void>>();
    std::future<void> done = destroyed->get_future();
    std::thread owner([destroyed] {
        NiceMock<MockContract> contract;
        EXPECT_CALL(contract, GetTransferStatus(_)).Times(0);
        { TransferMonitor monitor(contract, 24 * 3600 * 1000); }
        destroyed->set_value();
    });
    if (done.wait_for(kDeadline) != std::future_status::ready) {
        owner.detach();  // stuck in the destructor; process exit ends it
        FAIL() << "the monitor was still waiting out its interval after " << kDeadline.count()
               << " s";
    }
    // The mock checks its expectation of zero polls when it is destroyed, which is after the
    // promise is set. Joining keeps that check within this test.
    owner.join();
}

TEST(TransferMonitorTest, AnIntervalOfZeroIsRaisedToTheMinimum) {
    NiceMock<MockContract> contract;
    std::mutex mutex;
    std::vector<Timestamp> polls;
    ON_CALL(contract, GetTransferStatus(_)).WillByDefault([&](const std::string& id) {
        std::lock_guard<std::mutex> lock(mutex);
        polls.push_back(Timestamp::Now());
        return Status(id, TransferState::Transferring);
    });
    Recorder recorder;
    {
        // The monitor ends with this inner block, so no poll is added while the times are
        // compared. Four updates mean at least four polls, hence three gaps to measure.
        TransferMonitor monitor(contract, 0);
        monitor.Subscribe("a", recorder);
        ASSERT_TRUE(recorder.WaitForCalls(4));
    }
    // Each pass waits at least 90% of the interval after the previous one ended.
    std::lock_guard<std::mutex> lock(mutex);
    for (size_t i = 1; i < polls.size(); ++i) {
        // The product is taken first: an interval of 100 would give a bound of 90, while 9 / 10
        // alone is 0 in integers.
        EXPECT_GE(polls[i] - polls[i - 1], kIntervalMs * 9 / 10) << "pass " << i;
    }
}

// The host may destroy a callback once Unsubscribe returns: a call in progress must end first.
TEST(TransferMonitorTest, UnsubscribeWaitsForTheCallInProgress) {
    NiceMock<MockContract> contract;
    ReportTransferring(contract);
    Recorder a;
    Recorder z;
    TransferMonitor monitor(contract, kIntervalMs);
    std::atomic<bool> unsubscribing{false};
    std::atomic<bool> unsubscribed{false};
    std::atomic<bool> returnedDuringCall{false};
    std::atomic<bool> callEnded{false};
    a.hook = [&](const std::string&) {
        // The first call waits for the host thread to reach Unsubscribe, and once it has ended,
        // further calls return at once.
        if (callEnded || !WaitUntil([&] { return unsubscribing.load(); })) return;
        // Give an Unsubscribe that does not wait ample time to return before this call ends.
        returnedDuringCall =
            WaitUntil([&] { return unsubscribed.load(); }, std::chrono::milliseconds(500));
        callEnded = true;
    };
    monitor.Subscribe("a", a);
    ASSERT_TRUE(a.WaitForCalls(1));
    std::thread host([&] {
        unsubscribing = true;
        monitor.Unsubscribe("a");
        unsubscribed = true;
    });
    host.join();
    ASSERT_TRUE(WaitUntil([&] { return callEnded.load(); }));
    EXPECT_FALSE(returnedDuringCall);
    // Counted after Unsubscribe has returned, so the number must not grow any more.
    const size_t calls = a.Calls().size();
    // Two sentinel updates mean at least one whole pass after the unsubscription.
    monitor.Subscribe("z", z);
    ASSERT_TRUE(z.WaitForCalls(2));
    EXPECT_EQ(a.Calls().size(), calls);
}

// An id unsubscribed and subscribed again while a pass has it in hand: the pass must neither call
// the old callback nor end the new subscription.
TEST(TransferMonitorTest, APassEndsOnlyTheSubscriptionItPolled) {
    NiceMock<MockContract> contract;
    std::atomic<bool> polling{false};
    std::atomic<bool> replaced{false};
    ON_CALL(contract, GetTransferStatus(_)).WillByDefault([&](const std::string& id) {
        // Exchange returns the old value, so only the first poll blocks. It holds the pass inside
        // the status call, between picking the subscription and acting on the answer.
        if (!polling.exchange(true)) WaitUntil([&] { return replaced.load(); });
        return Status(id, TransferState::Initialized);
    });
    Recorder old;
    Recorder current;
    TransferMonitor monitor(contract, kIntervalMs);
    monitor.Subscribe("a", old);
    // The order matters: the swap must happen while the poll is held, and the poll is released
    // only after it. Unsubscribe may wait for a callback but not for a poll, or "replaced" would
    // stay false until the deadline.
    ASSERT_TRUE(WaitUntil([&] { return polling.load(); }));
    monitor.Unsubscribe("a");
    monitor.Subscribe("a", current);
    replaced = true;
    ASSERT_TRUE(current.WaitForCalls(1));
    // The answer to the held poll is discarded, as the subscription it was made for is gone. A
    // later pass polls the new one and gives it its own "initialize".
    EXPECT_THAT(current.Calls(), ElementsAre("initialize"));
    EXPECT_TRUE(old.Calls().empty());
}

TEST(TransferMonitorTest, CallbackMayUnsubscribeItself) {
    NiceMock<MockContract> contract;
    ReportTransferring(contract);
    Recorder a;
    Recorder z;
    TransferMonitor monitor(contract, kIntervalMs);
    // Unsubscribe runs on the monitor thread here, inside the very call it would otherwise wait
    // for. Waiting would block that thread on itself, so a call from a callback must return at
    // once.
    a.hook = [&](const std::string&) { monitor.Unsubscribe("a"); };
    monitor.Subscribe("a", a);
    ASSERT_TRUE(a.WaitForCalls(1));
    monitor.Subscribe("z", z);
    ASSERT_TRUE(z.WaitForCalls(2));
    EXPECT_THAT(a.Calls(), ElementsAre("update"));
}

}  // namespace
}  // namespace pmx
