// Real trees on the thread pool: the order in which simple works run, the results that reach the
// root, and that a tree is freed with its workflow.

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/work/AsioWorkManager.h"
#include "engine/work/ConditionalWork.h"
#include "engine/work/LazyParallelWork.h"
#include "engine/work/LimitedRetrySequentialWork.h"
#include "engine/work/ParallelWork.h"
#include "engine/work/SequentialWork.h"
#include "engine/work/StandardWorkflow.h"
#include "engine/work/WorkflowRetryableErrorCallback.h"
#include "tests/engine/work/WorkTestSupport.h"

namespace pmx {
namespace {

using test::EventLog;
using test::StatusRecorder;
using test::TaskWork;

// Generates leaves prefix0, prefix1, ... that log their names; the one named `failing` fails.
class LeafGenerator : public LazyParallelWork {
public:
    // The log is kept by reference and has to outlive every leaf that writes to it.
    LeafGenerator(uint64_t capacity, std::string prefix, int count, EventLog& log,
                  std::string failing = "")
        : LazyParallelWork(capacity),
          prefix_(std::move(prefix)),
          count_(count),
          log_(log),
          failing_(std::move(failing)) {}

    // next_ is a plain int, so calls must not overlap. With count 3 the calls give the numbers 0,
    // 1 and 2, then null, which ends the generation.
    std::shared_ptr<Work> ConstructNextChild() override {
        if (next_ >= count_) return nullptr;
        const std::string name = prefix_ + std::to_string(next_++);
        auto leaf = TaskWork::Returning(
            name, name == failing_ ? WorkResult::Failure : WorkResult::Success, &log_);
        // Only a weak reference stays here; a strong one would keep the leaf alive and defeat the
        // test that expects finished leaves to be gone.
        generated.push_back(leaf);
        return leaf;
    }

    std::vector<std::weak_ptr<Work>> generated;

private:
    const std::string prefix_;
    const int count_;
    EventLog& log_;
    const std::string failing_;
    int next_ = 0;
};

// Sequence[ Parallel[ Lazy(a0..a2), Lazy(b0..b2) ], Parallel[c0, c1], d ]
std::shared_ptr<SequentialWork> BuildTree(EventLog& log, const std::string& failing) {
    auto first = ParallelWork::Create(2);
    // The prefix decides which generator the failing name touches: "b1" matches no leaf of a and
    // the second leaf of b.
    first->AddWork(std::make_shared<LeafGenerator>(2, "a", 3, log, failing));
    first->AddWork(std::make_shared<LeafGenerator>(2, "b", 3, log, failing));
    auto second = ParallelWork::Create(2);
    second->AddWork(TaskWork::Returning("c0", WorkResult::Success, &log));
    second->AddWork(TaskWork::Returning("c1", WorkResult::Success, &log));
    auto root = SequentialWork::Create(3);
    root->AddWorkToSequence(first);
    root->AddWorkToSequence(second);
    root->AddWorkToSequence(TaskWork::Returning("d", WorkResult::Success, &log));
    return root;
}

// Position of the first line starting with prefix, or lines.size().
std::size_t FirstOf(const std::vector<std::string>& lines, char prefix) {
    return std::find_if(lines.begin(), lines.end(),
                        [&](const std::string& l) { return l[0] == prefix; }) -
           lines.begin();
}
// Position of the last line starting with prefix. For a0 b0 a1 b1 and 'a' the reverse search stops
// one step in, so rend - it is 3 and the result is 2. Without a match the result is 0, the same as
// for a match on the first line.
std::size_t LastOf(const std::vector<std::string>& lines, char prefix) {
    const auto it = std::find_if(lines.rbegin(), lines.rend(),
                                 [&](const std::string& l) { return l[0] == prefix; });
    return it == lines.rend() ? 0 : lines.rend() - it - 1;
}

// Only a limit of one running work makes the order predictable, so those rows compare the whole
// log. The others check just what the sequence has to guarantee: a stage is over before the next
// one begins.
TEST(WorkTreeTest, SequenceOfParallelOfLazyParallel) {
    struct Case {
        std::size_t threads;
        uint64_t maximumRunning;
        std::string failing;
        std::string exactOrder;  // checked when one work runs at a time
        // The failing leaf reports Failure, but the root is expected to turn that into FatalError
        // while still naming the leaf.
        std::string root;
    } cases[] = {
        {1, 1, "", "a0 a1 a2 b0 b1 b2 c0 c1 d", "Success"},
        {2, 3, "", "", "Success"},
        {4, 12, "", "", "Success"},
        {1, 1, "b1", "a0 a1 a2 b0 b1", "FatalError:b1"},
        {4, 12, "b1", "", "FatalError:b1"},
    };
    for (const Case& c : cases) {
        const std::string name = std::to_string(c.threads) + " threads, " +
                                 std::to_string(c.maximumRunning) + " at once, failing " +
                                 c.failing;
        // The log and the listener outlive the pool: leaving the inner block destroys workflow,
        // root and manager in that order, and the log is read only afterwards.
        EventLog log;
        StatusRecorder rootListener;
        {
            AsioWorkManager manager(c.threads, true);
            const auto root = BuildTree(log, c.failing);
            root->AddCompleteCallback(rootListener);
            const auto workflow = StandardWorkflow::Create(root, manager, c.maximumRunning);
            ASSERT_TRUE(workflow->Start()) << name;
            ASSERT_TRUE(rootListener.WaitForCount(1)) << name;
        }
        EXPECT_EQ(rootListener.Joined(), c.root) << name;
        const std::vector<std::string> lines = log.Lines();
        if (!c.exactOrder.empty()) {
            EXPECT_EQ(log.Joined(), c.exactOrder) << name;
        }
        if (c.failing.empty()) {
            EXPECT_EQ(lines.size(), 9u) << name;
            // Leaves of a and b may interleave, so the later of their last positions counts. In a0
            // b0 a1 b1 b2 a2 c1 c0 d these are 5 and 4, and the first c is at 6.
            EXPECT_LT(std::max(LastOf(lines, 'a'), LastOf(lines, 'b')), FirstOf(lines, 'c'))
                << name << ": " << log.Joined();
            EXPECT_EQ(lines.back(), "d") << name;
            // unique compares neighbours only, hence the sorted copy; it returns the end when no
            // leaf was logged twice.
            std::vector<std::string> sorted = lines;
            std::sort(sorted.begin(), sorted.end());
            EXPECT_EQ(std::unique(sorted.begin(), sorted.end()), sorted.end()) << name;
        } else {
            // On several threads other a and b leaves may or may not have started when b1 fails,
            // so only the absence of later steps is certain.
            EXPECT_EQ(FirstOf(lines, 'c'), lines.size()) << name << ": " << log.Joined();
            EXPECT_EQ(FirstOf(lines, 'd'), lines.size()) << name;
        }
    }
}

// Counts halts. The mutex is needed because the callback may come from a pool thread while the
// test thread reads the count.
class HaltRecorder : public WorkflowRetryableErrorCallback {
public:
    void OnWorkflowRetryableError(const std::shared_ptr<const Workflow>&,
                                  const std::shared_ptr<const Work>&, const WorkStatus&) override {
        const std::lock_guard<std::mutex> lock(mutex_);
        ++calls_;
    }
    int Calls() const {
        const std::lock_guard<std::mutex> lock(mutex_);
        return calls_;
    }

private:
    mutable std::mutex mutex_;
    int calls_ = 0;
};

// RetryingSequence(limit 1)[ Conditional(c, t, e), f ]
std::shared_ptr<LimitedRetrySequentialWork> BuildRetryingConditional(EventLog& log,
                                                                     int conditionFailures) {
    auto conditional = ConditionalWork::Create();
    // Attempts are counted from 1 and the count survives a retry of the sequence: with
    // conditionFailures 1, attempt 1 fails and attempt 2 succeeds. The capture is by value because
    // the lambda runs after this function has returned.
    conditional->SetIfConditionWork(TaskWork::Create(
        "c",
        [conditionFailures](int attempt) {
            return WorkStatus(attempt <= conditionFailures ? WorkResult::Failure
                                                           : WorkResult::Success);
        },
        &log));
    conditional->SetThenStatementWork(TaskWork::Returning("t", WorkResult::Success, &log));
    // This branch fails so that a failed condition fails the whole conditional, which is what
    // makes the sequence retry.
    conditional->SetElseStatementWork(TaskWork::Returning("e", WorkResult::Failure, &log));
    auto root = LimitedRetrySequentialWork::Create(1, 2);
    root->AddWorkToSequence(conditional);
    root->AddWorkToSequence(TaskWork::Returning("f", WorkResult::Success, &log));
    return root;
}

// c fails on attempt 1, e runs and fails, and the sequence spends its only retry. Then c succeeds,
// so t runs instead of e, and f follows.
TEST(WorkTreeTest, ConditionalInsideRetryingSequenceTakesTheOtherBranchOnTheRetry) {
    EventLog log;
    StatusRecorder rootListener;
    AsioWorkManager manager(2, true);
    const auto root = BuildRetryingConditional(log, 1);
    root->AddCompleteCallback(rootListener);
    const auto workflow = StandardWorkflow::Create(root, manager, 4);
    workflow->Start();
    ASSERT_TRUE(rootListener.WaitForCount(1));
    EXPECT_EQ(rootListener.Joined(), "Success");
    EXPECT_EQ(log.Joined(), "c e c t f");
}

TEST(WorkTreeTest, ConditionalInsideRetryingSequenceHaltsOnceItsRetriesAreSpent) {
    EventLog log;
    StatusRecorder rootListener;
    HaltRecorder halts;
    AsioWorkManager manager(2, true);
    const auto root = BuildRetryingConditional(log, 1000);
    root->AddCompleteCallback(rootListener);
    const auto workflow = StandardWorkflow::Create(root, manager, 4);
    workflow->AddRetryableErrorCallback(halts);
    workflow->Start();

    ASSERT_TRUE(rootListener.WaitForCount(1));
    EXPECT_EQ(rootListener.Joined(), "RetryableError:e");
    EXPECT_EQ(log.Joined(), "c e c e");
    EXPECT_EQ(halts.Calls(), 1);
    EXPECT_TRUE(workflow->HasRetryableError());

    // The spent budget is not restored by the retry: the next failure halts again.
    ASSERT_TRUE(workflow->Retry());
    // The listener keeps its count across the retry, so this halt is its second status. The log
    // grows by one "c e", not two.
    ASSERT_TRUE(rootListener.WaitForCount(2));
    EXPECT_EQ(log.Joined(), "c e c e c e");
    EXPECT_EQ(halts.Calls(), 2);

    // A halted workflow can still be killed. The third status is read without another wait, so the
    // test relies on Kill reporting to the root before it returns.
    ASSERT_TRUE(workflow->Kill(test::ErrorStatus(WorkResult::FatalError, "canceled")));
    EXPECT_EQ(rootListener.Joined(), "RetryableError:e RetryableError:e FatalError:canceled");
}

// Covers a tree that finishes and one that is killed. The weak pointers only observe: one not
// expired at the end means that something, such as a reference cycle, still owns the object.
TEST(WorkTreeTest, TreesAreFreedWithTheirWorkflow) {
    for (const bool kill : {false, true}) {
        EventLog log;
        StatusRecorder rootListener;
        std::weak_ptr<Work> rootWatch;
        std::weak_ptr<Workflow> workflowWatch;
        std::vector<std::weak_ptr<Work>> leaves;
        {
            std::shared_ptr<Workflow> workflow;
            std::shared_ptr<LeafGenerator> lazy;
            {
                AsioWorkManager manager(2, true);
                lazy = std::make_shared<LeafGenerator>(4, "x", 100, log);
                auto root = SequentialWork::Create();
                root->AddWorkToSequence(lazy);
                root->AddCompleteCallback(rootListener);
                rootWatch = root;
                workflow = StandardWorkflow::Create(root, manager, 3);
                workflowWatch = workflow;
                workflow->Start();
                // The kill may arrive at any point of the generation, so the number of leaves is
                // checked only without it.
                if (kill) workflow->Kill(test::ErrorStatus(WorkResult::FatalError, "canceled"));
                ASSERT_TRUE(rootListener.WaitForCount(1));
            }
            leaves = lazy->generated;
            // Drops the test's own hold on the generator, so that from here the workflow alone
            // keeps the tree.
            lazy.reset();
            // The manager has drained: finished leaves were dropped by their parent even though
            // the workflow still holds the tree.
            if (!kill) {
                ASSERT_EQ(leaves.size(), 100u);
                for (const auto& leaf : leaves) EXPECT_TRUE(leaf.expired());
            }
            EXPECT_FALSE(rootWatch.expired());
        }
        EXPECT_TRUE(workflowWatch.expired()) << kill;
        EXPECT_TRUE(rootWatch.expired()) << kill;
        for (const auto& leaf : leaves) EXPECT_TRUE(leaf.expired()) << kill;
    }
}

}  // namespace
}  // namespace pmx
