// Thousands of simple works in nested lazy parallel works on several threads, while another
// thread interrupts, resumes, retries and kills the workflow at random.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <unordered_map>

#include <gtest/gtest.h>

#include "engine/work/AsioWorkManager.h"
#include "engine/work/LazyParallelWork.h"
#include "engine/work/LimitedRetrySimpleWork.h"
#include "engine/work/SequentialWork.h"
#include "engine/work/StandardWorkflow.h"
#include "engine/work/WorkCompleteCallbackRoute.h"
#include "engine/work/WorkflowRetryableErrorCallback.h"
#include "tests/engine/work/WorkTestSupport.h"

namespace pmx {
namespace {

constexpr int kInnerWorks = 30;
constexpr int kLeavesPerInner = 100;
constexpr int kLeaves = kInnerWorks * kLeavesPerInner;

// A stable identity for every work of the run: finished works are freed and their addresses
// reused, so an address does not name a work.
class StressId {
public:
    explicit StressId(int id) : id_(id) {}
    virtual ~StressId() = default;
    int Id() const { return id_; }

private:
    const int id_;
};

bool IsFinal(WorkResult result) {
    return result != WorkResult::Interrupted && result != WorkResult::RetryableError;
}

// Everything the run observes, shared by the pool threads and the controlling test thread.
class Observer : public WorkCompleteCallback, public WorkflowRetryableErrorCallback {
public:
    // Final completions of every leaf and inner work.
    void OnWorkComplete(const std::shared_ptr<const Work>& work,
                        const WorkStatus& status) override {
        if (!IsFinal(status.result)) return;
        const auto* identified = dynamic_cast<const StressId*>(work.get());
        const std::lock_guard<std::mutex> lock(mutex_);
        ++completions_[identified ? identified->Id() : -1];
        ++finals_;
        changed_.notify_all();
    }
    void OnWorkflowRetryableError(const std::shared_ptr<const Workflow>&,
                                  const std::shared_ptr<const Work>&, const WorkStatus&) override {
        const std::lock_guard<std::mutex> lock(mutex_);
        ++halts_;
        changed_.notify_all();
    }
    void OnRootStatus(const WorkStatus& status) {
        const std::lock_guard<std::mutex> lock(mutex_);
        rootStatuses_.push_back(test::Format(status));
        changed_.notify_all();
    }

    // Waits until the root was heard, or `progress` more finals arrived, or a halt, or timeout.
    void Pace(int progress, std::chrono::milliseconds timeout) {
        std::unique_lock<std::mutex> lock(mutex_);
        const int finals = finals_;
        const int halts = halts_;
        changed_.wait_for(lock, timeout, [&] {
            return !rootStatuses_.empty() || finals_ >= finals + progress || halts_ != halts;
        });
    }
    bool RootHeard() const {
        const std::lock_guard<std::mutex> lock(mutex_);
        return !rootStatuses_.empty();
    }
    std::vector<std::string> RootStatuses() const {
        const std::lock_guard<std::mutex> lock(mutex_);
        return rootStatuses_;
    }
    int MostCompletionsOfOneWork() const {
        const std::lock_guard<std::mutex> lock(mutex_);
        int most = 0;
        for (const auto& entry : completions_) most = std::max(most, entry.second);
        return most;
    }
    std::size_t WorksCompleted() const {
        const std::lock_guard<std::mutex> lock(mutex_);
        return completions_.size();
    }

    // Leaves that ran, concurrency seen, and whether one leaf ever ran on two threads at once.
    std::atomic<int> inFlight{0};
    std::atomic<int> mostInFlight{0};
    std::atomic<bool> overlapped{false};

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::unordered_map<int, int> completions_;
    int finals_ = 0;
    int halts_ = 0;
    std::vector<std::string> rootStatuses_;
};

// A leaf that does a little work, notices interruptions, and may ask for retries: kind 1 once,
// absorbed by its own budget; kind 2 once, with no budget, which halts the workflow.
class StressLeaf : public LimitedRetrySimpleWork, public StressId {
public:
    StressLeaf(int id, Observer& observer, int kind)
        : LimitedRetrySimpleWork(kind == 1 ? 1 : 0),
          StressId(id),
          observer_(observer),
          kind_(kind) {
        AddCompleteCallback(observer);
    }

    WorkStatus ExecuteTask() override {
        if (running_.exchange(true)) observer_.overlapped = true;
        const int now = ++observer_.inFlight;
        int most = observer_.mostInFlight.load();
        while (now > most && !observer_.mostInFlight.compare_exchange_weak(most, now)) {
        }
        WorkStatus status = DoWork();
        --observer_.inFlight;
        running_ = false;
        return status;
    }
    void InterruptTask() override {}

private:
    WorkStatus DoWork() {
        unsigned noise = 0;
        for (int i = 0; i < 200; ++i) {
            if (Interrupted()) return WorkStatus(WorkResult::Interrupted);
            noise = noise * 31 + static_cast<unsigned>(i);
        }
        sink_ = noise;
        if (kind_ != 0 && ++attempts_ == 1) return WorkStatus(WorkResult::RetryableError);
        return WorkStatus(WorkResult::Success);
    }

    Observer& observer_;
    const int kind_;
    std::atomic<bool> running_{false};
    int attempts_ = 0;
    unsigned sink_ = 0;
};

class GeneratedLazyWork : public LazyParallelWork, public StressId {
public:
    GeneratedLazyWork(int id, uint64_t capacity, int count,
                      std::function<std::shared_ptr<Work>(int)> make)
        : LazyParallelWork(capacity), StressId(id), count_(count), make_(std::move(make)) {}
    std::shared_ptr<Work> ConstructNextChild() override {
        return next_ < count_ ? make_(next_++) : nullptr;
    }

private:
    const int count_;
    const std::function<std::shared_ptr<Work>(int)> make_;
    int next_ = 0;
};

struct StressRun {
    std::size_t threads;
    uint64_t maximumRunning;
    bool kill;
    unsigned seed;
};

std::string NameOf(const StressRun& run) {
    return std::to_string(run.threads) + " threads, " + std::to_string(run.maximumRunning) +
           " at once, " + (run.kill ? "killed" : "to the end") + ", seed " +
           std::to_string(run.seed);
}

// Sequence[ Lazy(4)[ Lazy(6)[ leaves ] x kInnerWorks ], leaf ]. Leaves have ids 0 to
// kLeaves - 1, the inner works the next kInnerWorks ids, the last leaf the id after them.
std::shared_ptr<Work> BuildTree(Observer& observer, unsigned seed) {
    auto outer =
        std::make_shared<GeneratedLazyWork>(-1, 4, kInnerWorks, [&observer, seed](int inner) {
            // Inner works generate their leaves concurrently: one random source each.
            auto kinds = std::make_shared<std::mt19937>(seed * 1000 + inner);
            auto innerWork = std::make_shared<GeneratedLazyWork>(
                kLeaves + inner, 6, kLeavesPerInner,
                [&observer, kinds, inner](int leaf) -> std::shared_ptr<Work> {
                    const unsigned roll = (*kinds)() % 200;
                    const int kind = roll == 0 ? 2 : roll < 10 ? 1 : 0;
                    return std::make_shared<StressLeaf>(inner * kLeavesPerInner + leaf, observer,
                                                        kind);
                });
            innerWork->AddCompleteCallback(observer);
            return innerWork;
        });
    auto root = SequentialWork::Create(2);
    root->AddWorkToSequence(outer);
    root->AddWorkToSequence(std::make_shared<StressLeaf>(kLeaves + kInnerWorks, observer, 0));
    return root;
}

// Random interrupts, resumes and retries (and one kill, if asked), paced by the run's progress;
// then resumes and retries until the root has been heard. False if it never is. Sets killed
// when the kill came before the end.
bool Drive(Workflow& workflow, Observer& observer, const StressRun& run, bool& killed) {
    std::mt19937 random(run.seed);
    const int actions = 200;
    const int killAt = run.kill ? static_cast<int>(random() % (actions / 2)) : -1;
    killed = false;
    for (int i = 0; i < actions && !observer.RootHeard(); ++i) {
        if (i == killAt) {
            killed = workflow.Kill(test::ErrorStatus(WorkResult::FatalError, "killed"));
            break;
        }
        switch (random() % 4) {
            case 0:
                workflow.Interrupt();
                break;
            case 1:
                workflow.Resume();
                break;
            case 2:
                workflow.Retry();
                break;
            default:
                break;
        }
        observer.Pace(1 + static_cast<int>(random() % 40), std::chrono::milliseconds(2));
    }
    const auto deadline = std::chrono::steady_clock::now() + test::kDeadline;
    while (!observer.RootHeard()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        workflow.Resume();
        workflow.Retry();
        observer.Pace(1, std::chrono::milliseconds(50));
    }
    return true;
}

TEST(WorkStressTest, RandomControlOfNestedLazyParallelWorks) {
    std::vector<StressRun> runs;
    unsigned seed = 1;
    for (const std::size_t threads : {1u, 2u, 4u}) {
        for (const bool kill : {false, true}) runs.push_back({threads, 12, kill, seed++});
    }
    runs.push_back({3, 2, false, seed++});
    runs.push_back({4, 64, true, seed++});

    for (const StressRun& run : runs) {
        const std::string name = NameOf(run);
        Observer observer;
        WorkCompleteCallbackRoute rootListener(
            [&observer](const std::shared_ptr<const Work>&, const WorkStatus& status) {
                observer.OnRootStatus(status);
            });
        std::weak_ptr<Work> rootWatch;
        WorkflowState finalState;
        bool killed = false;
        {
            std::shared_ptr<Workflow> workflow;
            {
                AsioWorkManager manager(run.threads, true);
                const std::shared_ptr<Work> root = BuildTree(observer, run.seed);
                rootWatch = root;
                root->AddCompleteCallback(rootListener);
                workflow = StandardWorkflow::Create(root, manager, run.maximumRunning);
                workflow->AddRetryableErrorCallback(observer);
                ASSERT_TRUE(workflow->Start()) << name;
                ASSERT_TRUE(Drive(*workflow, observer, run, killed))
                    << name << ": the root was never heard";
            }
            // The manager has drained: every runner has finished.
            finalState = workflow->GetState();
        }
        EXPECT_TRUE(rootWatch.expired()) << name << ": the tree outlived its workflow";

        const std::vector<std::string> rootStatuses = observer.RootStatuses();
        ASSERT_EQ(rootStatuses.size(), 1u) << name;
        EXPECT_LE(observer.MostCompletionsOfOneWork(), 1) << name;
        EXPECT_FALSE(observer.overlapped) << name;
        EXPECT_LE(observer.mostInFlight.load(), static_cast<int>(run.maximumRunning)) << name;
        EXPECT_GE(observer.mostInFlight.load(), 1) << name;
        if (killed) {
            EXPECT_EQ(finalState, WorkflowState::Killed) << name;
            EXPECT_TRUE(rootStatuses[0] == "FatalError:killed" || rootStatuses[0] == "Success")
                << name << ": " << rootStatuses[0];
        } else {
            EXPECT_EQ(finalState, WorkflowState::Ended) << name;
            EXPECT_EQ(rootStatuses[0], "Success") << name;
            // Every leaf, every inner lazy work and the last leaf, exactly once.
            EXPECT_EQ(observer.WorksCompleted(),
                      static_cast<std::size_t>(kLeaves + kInnerWorks + 1))
                << name;
        }
    }
}

}  // namespace
}  // namespace pmx
