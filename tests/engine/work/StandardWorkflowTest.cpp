/*
 * Drives StandardWorkflow from Start to its end and checks which works it posts, which calls it
 * accepts and what the root's listeners hear. Most tests use a FakeWorkManager, which holds posted
 * works until the test runs one by name or runs them all, so the test picks the interleaving; the
 * racing test uses AsioWorkManager with real threads. Start queues the tree's works, the workflow
 * posts them up to its maximum, and the result of each run frees a slot, halts the workflow or
 * completes part of the tree. Listeners on the root record what they hear as text, so one string
 * comparison checks content, order and number of reports.
 */
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/work/AsioWorkManager.h"
#include "engine/work/ConditionalWork.h"
#include "engine/work/LimitedRetrySequentialWork.h"
#include "engine/work/ParallelWork.h"
#include "engine/work/SequentialWork.h"
#include "engine/work/StandardWorkflow.h"
#include "engine/work/WorkCompleteCallbackRoute.h"
#include "engine/work/WorkExceptionData.h"
#include "engine/work/WorkflowRetryableErrorCallback.h"
#include "platform/Exception.h"
#include "tests/engine/work/WorkTestSupport.h"

namespace pmx {
namespace {

using test::FakeWorkManager;
using test::Format;
using test::StatusRecorder;
using test::TaskWork;

// The enum value is the index, so the names must stay in the order of WorkflowState with one entry
// per state; a value without an entry would read past the array.
const char* StateName(WorkflowState state) {
    static const char* const names[] = {"NotStarted",        "Running", "Interrupted", "Halted",
                                        "InterruptedHalted", "Ended",   "Killed"};
    return names[static_cast<int>(state)];
}

// The order of the children matters: it sets their order in the tree, which decides who is posted
// first when slots are short.
std::shared_ptr<ParallelWork> Parallel(std::vector<std::shared_ptr<Work>> children) {
    auto parallel = ParallelWork::Create(children.size());
    for (const auto& child : children) parallel->AddWork(child);
    return parallel;
}

// Counts retryable-error reports and keeps the last one.
class RetryableRecorder : public WorkflowRetryableErrorCallback {
public:
    void OnWorkflowRetryableError(const std::shared_ptr<const Workflow>& workflow,
                                  const std::shared_ptr<const Work>& work,
                                  const WorkStatus& status) override {
        ++calls;
        // Kept as a plain address to compare with, so the recorder does not keep the workflow
        // alive.
        lastWorkflow = workflow.get();
        lastWork = test::NameOf(*work);
        lastStatus = Format(status);
    }
    int calls = 0;
    const Workflow* lastWorkflow = nullptr;
    std::string lastWork;
    std::string lastStatus;
};

// One workflow over a single root work that first asks for a retry, then succeeds; the fixture
// can bring it into every state.
struct StateFixture {
    // Declared before the workflow that is created with it, and so destroyed after it.
    FakeWorkManager manager;
    std::shared_ptr<StandardWorkflow> workflow;

    // Reaches the wanted state through the workflow's own calls. The root's first attempt normally
    // returns a retryable error, so running it halts the workflow; for Ended it succeeds at once
    // instead.
    explicit StateFixture(WorkflowState state) {
        const bool endsAtOnce = state == WorkflowState::Ended;
        auto root = TaskWork::Create("root", [endsAtOnce](int attempt) {
            return attempt == 1 && !endsAtOnce ? WorkStatus(WorkResult::RetryableError)
                                               : WorkStatus(WorkResult::Success);
        });
        workflow =
            std::static_pointer_cast<StandardWorkflow>(StandardWorkflow::Create(root, manager, 4));
        switch (state) {
            case WorkflowState::NotStarted:
                break;
            case WorkflowState::Running:
                workflow->Start();
                break;
            // The manager is not run here, so the root is still pending and its error cannot halt
            // the workflow.
            case WorkflowState::Interrupted:
                workflow->Start();
                workflow->Interrupt();
                break;
            case WorkflowState::Halted:
                workflow->Start();
                manager.RunAll();
                break;
            // The error has to come first: the interrupt is then added to a workflow that is
            // already halted, and both conditions hold together.
            case WorkflowState::InterruptedHalted:
                workflow->Start();
                manager.RunAll();
                workflow->Interrupt();
                break;
            case WorkflowState::Ended:
                workflow->Start();
                manager.RunAll();
                break;
            case WorkflowState::Killed:
                workflow->Kill();
                break;
        }
    }
};

// The table pairs each of the 7 states with each of the 5 calls. A refused call must leave the
// state as it was. Interrupt and halt are lifted separately: from InterruptedHalted, Resume leaves
// Halted and Retry leaves Interrupted, so it takes both, in either order, to get back to Running.
// Kill is still accepted after Ended, but not a second time.
TEST(StandardWorkflowTest, StateMachine) {
    using S = WorkflowState;
    enum Op { Start, Interrupt, Resume, Retry, Kill };
    // Indexed by Op, so the names must follow the order of the enumerators.
    const char* const opNames[] = {"Start", "Interrupt", "Resume", "Retry", "Kill"};
    struct Case {
        S from;
        Op op;
        bool accepted;
        S to;
    } cases[] = {
        {S::NotStarted, Start, true, S::Running},
        {S::NotStarted, Interrupt, false, S::NotStarted},
        {S::NotStarted, Resume, false, S::NotStarted},
        {S::NotStarted, Retry, false, S::NotStarted},
        {S::NotStarted, Kill, true, S::Killed},
        {S::Running, Start, false, S::Running},
        {S::Running, Interrupt, true, S::Interrupted},
        {S::Running, Resume, false, S::Running},
        {S::Running, Retry, false, S::Running},
        {S::Running, Kill, true, S::Killed},
        {S::Interrupted, Start, false, S::Interrupted},
        {S::Interrupted, Interrupt, false, S::Interrupted},
        {S::Interrupted, Resume, true, S::Running},
        {S::Interrupted, Retry, false, S::Interrupted},
        {S::Interrupted, Kill, true, S::Killed},
        {S::Halted, Start, false, S::Halted},
        {S::Halted, Interrupt, true, S::InterruptedHalted},
        {S::Halted, Resume, false, S::Halted},
        {S::Halted, Retry, true, S::Running},
        {S::Halted, Kill, true, S::Killed},
        {S::InterruptedHalted, Start, false, S::InterruptedHalted},
        {S::InterruptedHalted, Interrupt, false, S::InterruptedHalted},
        {S::InterruptedHalted, Resume, true, S::Halted},
        {S::InterruptedHalted, Retry, true, S::Interrupted},
        {S::InterruptedHalted, Kill, true, S::Killed},
        {S::Ended, Start, false, S::Ended},
        {S::Ended, Interrupt, false, S::Ended},
        {S::Ended, Resume, false, S::Ended},
        {S::Ended, Retry, false, S::Ended},
        {S::Ended, Kill, true, S::Killed},
        {S::Killed, Start, false, S::Killed},
        {S::Killed, Interrupt, false, S::Killed},
        {S::Killed, Resume, false, S::Killed},
        {S::Killed, Retry, false, S::Killed},
        {S::Killed, Kill, false, S::Killed},
    };
    for (const Case& c : cases) {
        StateFixture fixture(c.from);
        StandardWorkflow& workflow = *fixture.workflow;
        const std::string name = std::string(StateName(c.from)) + " " + opNames[c.op];
        // Stops if the fixture missed its starting state, since the row would otherwise judge a
        // different transition.
        ASSERT_EQ(workflow.GetState(), c.from) << name;
        bool accepted = false;
        switch (c.op) {
            case Start:
                accepted = workflow.Start();
                break;
            case Interrupt:
                accepted = workflow.Interrupt();
                break;
            case Resume:
                accepted = workflow.Resume();
                break;
            case Retry:
                accepted = workflow.Retry();
                break;
            case Kill:
                accepted = workflow.Kill();
                break;
        }
        EXPECT_EQ(accepted, c.accepted) << name;
        EXPECT_EQ(workflow.GetState(), c.to) << name << " gave " << StateName(workflow.GetState());
        const S to = c.to;
        // The queries must agree with the state and not with the calls made: a workflow killed
        // before Start counts as started and ended.
        EXPECT_EQ(workflow.HasStarted(), to != S::NotStarted) << name;
        EXPECT_EQ(workflow.IsInterrupted(), to == S::Interrupted || to == S::InterruptedHalted)
            << name;
        EXPECT_EQ(workflow.HasRetryableError(), to == S::Halted || to == S::InterruptedHalted)
            << name;
        EXPECT_EQ(workflow.HasEnded(), to == S::Ended || to == S::Killed) << name;
    }
}

TEST(StandardWorkflowTest, RunsAtMostMaximumRunningEarliestInTreeOrderFirst) {
    FakeWorkManager manager;
    // The first attempt returns Interrupted although nothing interrupts it, which sends A back to
    // the queue instead of completing it.
    auto a = TaskWork::Create("A", [](int attempt) {
        return WorkStatus(attempt == 1 ? WorkResult::Interrupted : WorkResult::Success);
    });
    const auto root = Parallel({a, TaskWork::Returning("B", WorkResult::Success),
                                TaskWork::Returning("C", WorkResult::Success),
                                TaskWork::Returning("D", WorkResult::Success),
                                TaskWork::Returning("E", WorkResult::Success)});
    // With a maximum of 2, works C to E wait inside the workflow, and each finished run makes room
    // for one more.
    const auto workflow = StandardWorkflow::Create(root, manager, 2);
    ASSERT_TRUE(workflow->Start());
    EXPECT_EQ(manager.PendingNames(), "A B");
    // A refused second Start must not post anything either.
    EXPECT_FALSE(workflow->Start());
    EXPECT_EQ(manager.PendingNames(), "A B");

    // B finishes before A, so the freed slot goes to C while A still holds its own.
    ASSERT_TRUE(manager.Run("B"));
    EXPECT_EQ(manager.PendingNames(), "A C");
    // A is interrupted and queued again: it comes before D and E in the tree.
    ASSERT_TRUE(manager.Run("A"));
    // The names come in the order of posting: C was already there and A was posted again after it,
    // ahead of D.
    EXPECT_EQ(manager.PendingNames(), "C A");
    ASSERT_TRUE(manager.Run("A"));
    EXPECT_EQ(manager.PendingNames(), "C D");
    manager.RunAll();
    EXPECT_EQ(workflow->GetState(), WorkflowState::Ended);
}

TEST(StandardWorkflowTest, RetryableErrorHaltsAndRunsTheWorkAgainAfterRetry) {
    FakeWorkManager manager;
    StatusRecorder rootListener;
    auto flaky = TaskWork::Create("A", [](int attempt) {
        return attempt == 1 ? test::ErrorStatus(WorkResult::RetryableError, "timeout")
                            : WorkStatus(WorkResult::Success);
    });
    const auto b = TaskWork::Returning("B", WorkResult::Success);
    const auto root = Parallel({flaky, b});
    root->AddCompleteCallback(rootListener);
    // Room for both works, so B is already posted when A fails. A posted work counts as running
    // even if its task has not begun, which is why the halt interrupts it.
    const auto workflow = StandardWorkflow::Create(root, manager, 2);
    RetryableRecorder first;
    RetryableRecorder second;
    workflow->AddRetryableErrorCallback(first);
    workflow->AddRetryableErrorCallback(second);
    workflow->Start();

    ASSERT_TRUE(manager.Run("A"));
    EXPECT_EQ(workflow->GetState(), WorkflowState::Halted);
    for (const RetryableRecorder* recorder : {&first, &second}) {
        EXPECT_EQ(recorder->calls, 1);
        EXPECT_EQ(recorder->lastWorkflow, workflow.get());
        EXPECT_EQ(recorder->lastWork, "A");
        EXPECT_EQ(recorder->lastStatus, "RetryableError:timeout");
    }
    // The halt interrupted B, which therefore runs again later, and nothing new is dispatched.
    EXPECT_TRUE(b->Interrupted());
    EXPECT_EQ(b->InterruptTaskCalls(), 1);
    // B comes back without its task being called, hence 0 attempts, and then waits in the
    // workflow, not in the manager, until Retry.
    ASSERT_TRUE(manager.Run("B"));
    EXPECT_EQ(manager.Pending(), 0u);
    EXPECT_EQ(b->Attempts(), 0);

    ASSERT_TRUE(workflow->Retry());
    // Both works are posted again in tree order.
    EXPECT_EQ(manager.PendingNames(), "A B");
    manager.RunAll();
    EXPECT_EQ(flaky->Attempts(), 2);
    EXPECT_EQ(b->Attempts(), 1);
    // The root's listener does not hear A's retryable error; that went to the retryable-error
    // callbacks, once each.
    EXPECT_EQ(rootListener.Joined(), "Success");
    EXPECT_EQ(first.calls, 1);
    EXPECT_EQ(workflow->GetState(), WorkflowState::Ended);
}

TEST(StandardWorkflowTest, OnlyTheRootsEndEndsTheWorkflow) {
    FakeWorkManager manager;
    StatusRecorder rootListener;
    const auto root = Parallel({TaskWork::Returning("A", WorkResult::Success),
                                TaskWork::Returning("B", WorkResult::Success)});
    root->AddCompleteCallback(rootListener);
    const auto workflow = StandardWorkflow::Create(root, manager, 2);
    workflow->Start();
    // One finished child is not enough to complete the parallel root, so its listener must hear
    // nothing until B is done too.
    manager.Run("A");
    EXPECT_EQ(workflow->GetState(), WorkflowState::Running);
    manager.Run("B");
    EXPECT_EQ(workflow->GetState(), WorkflowState::Ended);
    EXPECT_EQ(rootListener.Joined(), "Success");
}

TEST(StandardWorkflowTest, AFatalErrorEndsTheWorkflowAndInterruptsRunningWorks) {
    FakeWorkManager manager;
    StatusRecorder rootListener;
    const auto b = TaskWork::Returning("B", WorkResult::Success);
    const auto c = TaskWork::Returning("C", WorkResult::Success);
    const auto root = Parallel({TaskWork::Returning("A", WorkResult::FatalError), b, c,
                                TaskWork::Returning("D", WorkResult::Success)});
    root->AddCompleteCallback(rootListener);
    // Room for A, B and C, so D is still waiting inside the workflow when A fails.
    const auto workflow = StandardWorkflow::Create(root, manager, 3);
    workflow->Start();
    ASSERT_TRUE(manager.Run("A"));
    // An error returned by a work is an ordinary end of the tree, so the state is Ended and not
    // Killed.
    EXPECT_EQ(workflow->GetState(), WorkflowState::Ended);
    EXPECT_TRUE(b->Interrupted());
    EXPECT_TRUE(c->Interrupted());
    // The root completes with the failing child's status, data included: works made by Returning
    // carry their name as error data.
    EXPECT_EQ(rootListener.Joined(), "FatalError:A");
    // The interrupted works finish without running, are not queued again, and D never starts.
    manager.RunAll();
    EXPECT_EQ(b->Attempts() + c->Attempts(), 0);
    EXPECT_EQ(manager.Pending(), 0u);
    // The late finish of B and C must not produce a second report.
    EXPECT_EQ(rootListener.Joined(), "FatalError:A");
}

TEST(StandardWorkflowTest, AnExceptionInARunnerKillsTheWorkflow) {
    FakeWorkManager manager;
    StatusRecorder rootListener;
    // Has a condition but no branches. Creating and starting the workflow does not touch the gap;
    // it shows when A succeeds and the sequence tries to queue its next work, which throws while
    // A's runner is still busy.
    auto incomplete = ConditionalWork::Create();
    incomplete->SetIfConditionWork(TaskWork::Returning("C", WorkResult::Success));
    auto root = SequentialWork::Create();
    root->AddWorkToSequence(TaskWork::Returning("A", WorkResult::Success));
    root->AddWorkToSequence(incomplete);
    root->AddCompleteCallback(rootListener);
    const auto workflow = StandardWorkflow::Create(root, manager, 1);
    workflow->Start();
    manager.RunAll();

    // Unlike a fatal error returned by a work, an exception escaping from the runner leads to
    // Killed.
    EXPECT_EQ(workflow->GetState(), WorkflowState::Killed);
    const std::vector<WorkStatus> statuses = rootListener.Statuses();
    ASSERT_EQ(statuses.size(), 1u);
    EXPECT_EQ(statuses[0].result, WorkResult::FatalError);
    // The status data is read through its description, which has to name both the exception's type
    // and its message.
    boost::property_tree::ptree tree;
    statuses[0].Describe(tree);
    EXPECT_EQ(tree.get<std::string>("data.exception"), Exception::Type(std::logic_error("")));
    EXPECT_EQ(tree.get<std::string>("data.what"),
              "ConditionalWork::QueueAvailableWork called with incomplete children");
}

TEST(StandardWorkflowTest, KillTellsTheRootsListenersOnce) {
    FakeWorkManager manager;
    StatusRecorder rootListener;
    const auto root = Parallel({TaskWork::Returning("A", WorkResult::Success)});
    root->AddCompleteCallback(rootListener);
    const auto workflow = StandardWorkflow::Create(root, manager, 1);
    workflow->Start();
    EXPECT_TRUE(workflow->Kill(test::ErrorStatus(WorkResult::FatalError, "canceled")));
    // The second kill is refused, so its "again" must not reach the listener.
    EXPECT_FALSE(workflow->Kill(test::ErrorStatus(WorkResult::FatalError, "again")));
    // Lets A, posted before the kill, come back; its result must not add a report.
    manager.RunAll();
    EXPECT_EQ(rootListener.Joined(), "FatalError:canceled");
}

TEST(StandardWorkflowTest, TheRootsListenersHearExactlyOneOutcome) {
    enum Race { KillWhileTheLastWorkRuns, KillAfterTheEnd };
    for (const Race race : {KillWhileTheLastWorkRuns, KillAfterTheEnd}) {
        FakeWorkManager manager;
        StatusRecorder rootListener;
        std::shared_ptr<Workflow> workflow;
        // The kill arrives while the last work runs; the work still finishes with Success, which
        // completes the tree after the kill.
        const auto last = TaskWork::Create("A", [&](int) {
            if (race == KillWhileTheLastWorkRuns) {
                // Called from inside the task, so the kill is accepted before the work's Success
                // exists and that Success comes too late to be reported.
                workflow->Kill(test::ErrorStatus(WorkResult::FatalError, "canceled"));
            }
            return WorkStatus(WorkResult::Success);
        });
        const auto root = Parallel({last});
        root->AddCompleteCallback(rootListener);
        workflow = StandardWorkflow::Create(root, manager, 1);
        workflow->Start();
        manager.RunAll();
        if (race == KillAfterTheEnd) {
            // Accepted, and the state does change to Killed, but the listener keeps the one
            // outcome it already heard.
            EXPECT_TRUE(workflow->Kill(test::ErrorStatus(WorkResult::FatalError, "canceled")));
        }
        EXPECT_EQ(rootListener.Joined(),
                  race == KillAfterTheEnd ? "Success" : "FatalError:canceled");
        EXPECT_EQ(workflow->GetState(), WorkflowState::Killed);
        workflow.reset();
    }
}

TEST(StandardWorkflowTest, AWorkQueuedAgainWhileStillRunningIsNotPostedTwice) {
    FakeWorkManager manager;
    std::shared_ptr<Workflow> workflow;
    std::shared_ptr<TaskWork> work;
    std::size_t pendingDuringTheRun = 0;
    // The task captures both pointers by reference because they are filled after it is created; it
    // reads them once the workflow runs it.
    work = TaskWork::Create("A", [&](int attempt) {
        if (attempt == 1) {
            // Queued again before its runner is done, as a restarting parent does, then a pump.
            workflow->QueueSimpleWork(work);
            // Resume is accepted only after an Interrupt, so it takes the pair to make the
            // workflow look for works to post.
            workflow->Interrupt();
            workflow->Resume();
            pendingDuringTheRun = manager.Pending();
            return WorkStatus(WorkResult::Interrupted);
        }
        return WorkStatus(WorkResult::Success);
    });
    const auto root = Parallel({work});
    // The maximum of 2 leaves a slot free while A runs, so 0 pending works means A was held back
    // because it was running, not for lack of room.
    workflow = StandardWorkflow::Create(root, manager, 2);
    workflow->Start();
    ASSERT_TRUE(manager.Run("A"));
    EXPECT_EQ(pendingDuringTheRun, 0u);
    // A was queued by the task's own call and also returned Interrupted, yet it must be posted a
    // single time.
    EXPECT_EQ(manager.PendingNames(), "A");
    workflow.reset();
    work.reset();
}

TEST(StandardWorkflowTest, RetryingSequenceRestartsTheFailedWorkAfterItsRunnerFinished) {
    FakeWorkManager manager;
    StatusRecorder rootListener;
    // The first attempt returns Failure, not RetryableError, so the work does not retry by itself
    // and the workflow does not halt; the second run has to come from the sequence, which allows
    // one retry.
    const auto a = TaskWork::Create("A", [](int attempt) {
        return WorkStatus(attempt == 1 ? WorkResult::Failure : WorkResult::Success);
    });
    auto root = LimitedRetrySequentialWork::Create(rootListener, 1);
    root->AddWorkToSequence(a);
    const auto workflow = StandardWorkflow::Create(root, manager, 4);
    workflow->Start();
    ASSERT_TRUE(manager.Run("A"));
    EXPECT_EQ(manager.PendingNames(), "A");
    manager.RunAll();
    EXPECT_EQ(a->Attempts(), 2);
    // The failure that the sequence retried must not be heard outside it.
    EXPECT_EQ(rootListener.Joined(), "Success");
}

TEST(StandardWorkflowTest, AKillFromARootListenerIsHeardAfterTheReportInHand) {
    FakeWorkManager manager;
    std::shared_ptr<Workflow> workflow;
    test::EventLog log;
    WorkCompleteCallbackRoute killer(
        [&](const std::shared_ptr<const Work>&, const WorkStatus& status) {
            log.Add("first=" + Format(status));
            // The kill makes this listener run again with FatalError; the condition keeps that
            // second call from killing once more.
            if (status.result == WorkResult::RetryableError) {
                workflow->Kill(test::ErrorStatus(WorkResult::FatalError, "canceled"));
            }
        });
    WorkCompleteCallbackRoute second(
        [&](const std::shared_ptr<const Work>&, const WorkStatus& status) {
            log.Add("second=" + Format(status));
        });
    // Here the retryable work is itself the root, so its error does reach the root's completion
    // listeners.
    const auto root = TaskWork::Returning("A", WorkResult::RetryableError);
    root->AddCompleteCallback(killer);
    root->AddCompleteCallback(second);
    workflow = StandardWorkflow::Create(root, manager, 1);
    workflow->Start();
    manager.RunAll();
    // The kill's report has to wait until both listeners have heard the error. Delivered from
    // inside the first listener, it would put both "canceled" entries ahead of
    // second=RetryableError:A.
    EXPECT_EQ(log.Joined(),
              "first=RetryableError:A second=RetryableError:A first=FatalError:canceled "
              "second=FatalError:canceled");
    workflow.reset();
}

// Hears the root's reports in order and notes one that arrives while another is being heard.
class OverlapRecorder : public WorkCompleteCallback {
public:
    // Runs inside the listener, before the report counts as heard.
    std::function<void(const WorkStatus&)> whileHearing;

    void OnWorkComplete(const std::shared_ptr<const Work>&, const WorkStatus& status) override {
        // fetch_add returns the previous count, so anything but 0 means another report is still
        // being heard.
        if (inside_.fetch_add(1) != 0) overlapped_ = true;
        {
            // Locked just for the entry and released before whileHearing, which may block;
            // otherwise an overlapping report could wait at the mutex and Entered() would hang.
            const std::lock_guard<std::mutex> lock(mutex_);
            entered_.push_back(Format(status));
        }
        if (whileHearing) whileHearing(status);
        inside_.fetch_sub(1);
        // Counted last, so WaitForHeard(n) returns after n reports have been fully heard. The
        // notification is sent under the lock because a woken test may go on to destroy the
        // recorder, and the condition variable must not be touched after that.
        const std::lock_guard<std::mutex> lock(mutex_);
        ++heard_;
        changed_.notify_all();
    }
    // Returns false if the deadline passes first. The count is tested before waiting, so reports
    // heard earlier are not missed.
    bool WaitForHeard(int count) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, test::kDeadline, [&] { return heard_ >= count; });
    }
    std::string Entered() const {
        const std::lock_guard<std::mutex> lock(mutex_);
        std::string joined;
        for (const std::string& line : entered_) joined += (joined.empty() ? "" : " ") + line;
        return joined;
    }
    bool Overlapped() const { return overlapped_; }

private:
    std::atomic<int> inside_{0};
    std::atomic<bool> overlapped_{false};
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> entered_;
    int heard_ = 0;
};

// Polls, since a change of state gives no signal to wait on. The steady clock keeps the deadline
// independent of changes to the system time; false means it ran out.
bool WaitForState(const Workflow& workflow, WorkflowState state) {
    const auto deadline = std::chrono::steady_clock::now() + test::kDeadline;
    while (workflow.GetState() != state) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::yield();
    }
    return true;
}

// A kill on the test's thread races with the root's own report on a pool thread. The root's
// listeners must hear one report at a time, and nothing after the run's single outcome.
TEST(StandardWorkflowTest, AKillRacingTheRootsReportIsHeardOnceAndNeverAtTheSameTime) {
    AsioWorkManager manager(2, false);
    const WorkStatus canceled = test::ErrorStatus(WorkResult::FatalError, "canceled");
    for (int run = 0; run < 50; ++run) {
        // Even runs: the kill comes while the listener hears the root's retryable error. Odd
        // runs: the kill and the root's Success race freely.
        const bool retryable = run % 2 == 0;
        OverlapRecorder listener;
        std::mutex mutex;
        std::condition_variable changed;
        bool reportInHand = false;
        const auto root =
            TaskWork::Returning("A", retryable ? WorkResult::RetryableError : WorkResult::Success);
        root->AddCompleteCallback(listener);
        std::shared_ptr<Workflow> workflow = StandardWorkflow::Create(root, manager, 1);
        const Workflow* const raw = workflow.get();
        // Set before Start, so no report can arrive while the function is being assigned.
        listener.whileHearing = [&](const WorkStatus& status) {
            // Success and the kill's own report pass straight through; only the retryable error is
            // held open.
            if (status.result != WorkResult::RetryableError) return;
            {
                const std::lock_guard<std::mutex> lock(mutex);
                reportInHand = true;
            }
            changed.notify_all();
            // Still hearing the report when the kill lands.
            EXPECT_TRUE(WaitForState(*raw, WorkflowState::Killed));
        };
        ASSERT_TRUE(workflow->Start());
        if (retryable) {
            // Holds the kill back until the listener is inside the report, which fixes the
            // interleaving for the even runs.
            std::unique_lock<std::mutex> lock(mutex);
            ASSERT_TRUE(changed.wait_for(lock, test::kDeadline, [&] { return reportInHand; }));
        }
        // Accepted whichever side wins: if Success came first the state is Ended, and an ended
        // workflow still takes one kill.
        EXPECT_TRUE(workflow->Kill(canceled));
        // Even runs hear the error and then the kill; odd runs hear a single outcome.
        ASSERT_TRUE(listener.WaitForHeard(retryable ? 2 : 1)) << "run " << run;
        const std::string entered = listener.Entered();
        if (retryable) {
            EXPECT_EQ(entered, "RetryableError:A FatalError:canceled") << "run " << run;
        } else {
            // Either side may win, but comparing the whole text rejects a run in which both were
            // heard.
            EXPECT_TRUE(entered == "Success" || entered == "FatalError:canceled")
                << "run " << run << ": " << entered;
        }
        EXPECT_FALSE(listener.Overlapped()) << "run " << run;
        workflow.reset();
    }
}

// What a running work keeps when it is queued again before its runner is done, as a restarting
// parent does.
TEST(StandardWorkflowTest, QueueingARunningWorkAgainLeavesItsRunAlone) {
    FakeWorkManager manager;
    std::shared_ptr<Workflow> workflow;
    std::shared_ptr<TaskWork> work;
    bool interruptKept = false;
    work = TaskWork::Create(
        "A",
        [&](int attempt) {
            // Acts on the second attempt, when the one allowed retry is already spent, so both
            // things a reset would restore, the cleared interrupt and the budget, can be observed.
            if (attempt == 2) {
                workflow->Interrupt();
                // Must not reset the work while it runs: a reset would clear the interrupt just
                // set and restore the budget, and a third attempt could follow.
                workflow->QueueSimpleWork(work);
                interruptKept = work->Interrupted();
            }
            return WorkStatus(WorkResult::RetryableError);
        },
        nullptr, 1);
    const auto root = Parallel({work});
    workflow = StandardWorkflow::Create(root, manager, 1);
    workflow->Start();
    ASSERT_TRUE(manager.Run("A"));
    EXPECT_TRUE(interruptKept);
    // One retry allowed: the first attempt spent it, so the second ends the run.
    EXPECT_EQ(work->Attempts(), 2);
    // Held back until its runner finished, then queued once.
    ASSERT_TRUE(workflow->Resume());
    // The interrupt and the final retryable error together left the workflow InterruptedHalted, so
    // both calls must be accepted before A is posted again.
    ASSERT_TRUE(workflow->Retry());
    EXPECT_EQ(manager.PendingNames(), "A");
    workflow.reset();
    work.reset();
}

TEST(StandardWorkflowTest, AWorkQueuedTwiceRunsOnce) {
    FakeWorkManager manager;
    const auto b = TaskWork::Returning("B", WorkResult::Success);
    const auto root = Parallel({TaskWork::Returning("A", WorkResult::Success), b,
                                TaskWork::Returning("C", WorkResult::Success)});
    // A maximum of 1 keeps B waiting inside the workflow, where Start has already queued it.
    const auto workflow = StandardWorkflow::Create(root, manager, 1);
    workflow->Start();
    EXPECT_EQ(manager.PendingNames(), "A");
    // B is now queued for a second time before its first run.
    workflow->QueueSimpleWork(b);
    ASSERT_TRUE(manager.Run("A"));
    ASSERT_TRUE(manager.Run("B"));
    // The slot freed by B goes to C; a duplicate entry would have put B here again, as it is
    // earlier in the tree.
    EXPECT_EQ(manager.PendingNames(), "C");
    manager.RunAll();
    EXPECT_EQ(b->Attempts(), 1);
    EXPECT_EQ(workflow->GetState(), WorkflowState::Ended);
}

}  // namespace
}  // namespace pmx
