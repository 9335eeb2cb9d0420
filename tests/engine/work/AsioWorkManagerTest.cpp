#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>

#include <gtest/gtest.h>

#include "engine/work/AsioWorkManager.h"
#include "engine/work/NoOpWork.h"
#include "engine/work/SimpleWork.h"
#include "tests/engine/work/WorkTestSupport.h"

namespace pmx {
namespace {

// A one-shot signal between threads.
class Gate {
public:
    void Open() {
        const std::lock_guard<std::mutex> lock(mutex_);
        open_ = true;
        opened_.notify_all();
    }
    bool Wait() {
        std::unique_lock<std::mutex> lock(mutex_);
        return opened_.wait_for(lock, test::kDeadline, [&] { return open_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable opened_;
    bool open_ = false;
};

TEST(AsioWorkManagerTest, PostingNeverRunsInline) {
    AsioWorkManager manager(1, true);
    const std::thread::id caller = std::this_thread::get_id();
    std::atomic<bool> insideOuter{false};
    std::atomic<bool> innerRanInsideOuter{false};
    std::atomic<bool> outerOnCaller{true};
    Gate done;
    manager.StartFunctor([&] {
        outerOnCaller = std::this_thread::get_id() == caller;
        insideOuter = true;
        manager.StartFunctor([&] {
            innerRanInsideOuter = insideOuter.load();
            done.Open();
        });
        insideOuter = false;
    });
    ASSERT_TRUE(done.Wait());
    EXPECT_FALSE(outerOnCaller);
    EXPECT_FALSE(innerRanInsideOuter);
}

TEST(AsioWorkManagerTest, FinishingManagerRunsEveryQueuedJobBeforeItIsDestroyed) {
    std::atomic<int> ran{0};
    Gate started;
    Gate release;
    {
        AsioWorkManager manager(1, true);
        manager.StartFunctor([&] {
            started.Open();
            release.Wait();
        });
        ASSERT_TRUE(started.Wait());
        // Queued behind the blocked job; each posts one more when it runs.
        for (int i = 0; i < 50; ++i) {
            manager.StartFunctor([&] {
                ++ran;
                manager.StartFunctor([&] { ++ran; });
            });
        }
        release.Open();
    }
    EXPECT_EQ(ran, 100);
}

TEST(AsioWorkManagerTest, NonFinishingManagerWaitsForTheRunningJob) {
    std::atomic<bool> finished{false};
    std::atomic<bool> finishedWhenDestroyed{false};
    Gate started;
    Gate destroying;
    Gate release;
    auto manager = std::make_unique<AsioWorkManager>(1, false);
    manager->StartFunctor([&] {
        started.Open();
        release.Wait();
        finished = true;
    });
    ASSERT_TRUE(started.Wait());
    std::thread destroyer([&] {
        destroying.Open();
        manager.reset();
        finishedWhenDestroyed = finished.load();
    });
    ASSERT_TRUE(destroying.Wait());
    release.Open();
    destroyer.join();
    EXPECT_TRUE(finishedWhenDestroyed);
}

TEST(AsioWorkManagerTest, WithoutThreadsNothingRunsAndQueuedJobsAreReleased) {
    for (const bool finish : {true, false}) {
        auto held = std::make_shared<int>(0);
        const std::weak_ptr<int> watch = held;
        bool ran = false;
        {
            AsioWorkManager manager(0, finish);
            manager.StartFunctor([&ran, held] { ran = true; });
            held.reset();
            EXPECT_FALSE(watch.expired());
        }
        EXPECT_FALSE(ran) << finish;
        EXPECT_TRUE(watch.expired()) << finish;
    }
}

// The k-th thread fails to start, as when the system is out of threads: construction reports it,
// and the threads already started have been stopped and joined, not left to end the process.
TEST(AsioWorkManagerTest, AThreadThatFailsToStartFailsConstructionCleanly) {
    for (const bool finish : {true, false}) {
        for (const std::size_t failing : {std::size_t{0}, std::size_t{2}}) {
            std::size_t started = 0;
            std::atomic<std::size_t> ended{0};
            const auto startThread = [&](std::function<void()> body) {
                if (started == failing) {
                    throw std::system_error(EAGAIN, std::generic_category(), "thread");
                }
                ++started;
                return std::thread([&ended, body = std::move(body)] {
                    body();
                    ++ended;
                });
            };
            try {
                AsioWorkManager manager(4, finish, startThread);
                ADD_FAILURE() << "constructed with thread " << failing << " failing";
            } catch (const std::system_error& error) {
                EXPECT_EQ(error.code(), std::errc::resource_unavailable_try_again);
            }
            // Joined before construction gave up: every started thread has finished.
            EXPECT_EQ(ended.load(), failing) << finish << " " << failing;
        }
    }
}

TEST(AsioWorkManagerTest, AThrowingJobDoesNotStopItsThread) {
    AsioWorkManager manager(1, true);
    Gate after;
    manager.StartFunctor([] { throw std::runtime_error("job"); });
    manager.StartFunctor([&] { after.Open(); });
    EXPECT_TRUE(after.Wait());
}

TEST(AsioWorkManagerTest, StartSimpleWorkResetsRunsAndAnnounces) {
    AsioWorkManager manager(2, true);
    test::StatusRecorder recorder;
    const auto work = test::TaskWork::Returning("w", WorkResult::Failure);
    work->AddCompleteCallback(recorder);
    work->Interrupt();  // left over from an earlier run; StartSimpleWork clears it
    manager.StartSimpleWork(work);
    ASSERT_TRUE(recorder.WaitForCount(1));
    EXPECT_EQ(recorder.Joined(), "Failure:w");
    EXPECT_EQ(work->Attempts(), 1);
}

TEST(AsioWorkManagerTest, SimpleWorkRunnerSwallowsAThrowingListener) {
    AsioWorkManager manager(1, true);
    test::StatusRecorder recorder;
    struct Throwing : WorkCompleteCallback {
        void OnWorkComplete(const std::shared_ptr<const Work>&, const WorkStatus&) override {
            throw std::runtime_error("listener");
        }
    } throwing;
    manager.StartSimpleWork(NoOpWork::Create(throwing));
    manager.StartSimpleWork(NoOpWork::Create(recorder));
    EXPECT_TRUE(recorder.WaitForCount(1));
}

}  // namespace
}  // namespace pmx
