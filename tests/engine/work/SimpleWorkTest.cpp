/*
 * Calls single works directly and compares the status, the attempt count and the callbacks that
 * result. The first tests drive Execute, where the task's result, the retry limit, the retry
 * callbacks and an interrupt together decide the final status. Execute and CompleteCallbacks are
 * separate steps, so the completion tests call the second one themselves. The last tests cover how
 * works compare by their place in the tree, and the path of a completion from a child through the
 * workflow and the listeners to the parent.
 */
#include <algorithm>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/work/NoOpWork.h"
#include "engine/work/SequentialWork.h"
#include "engine/work/SimpleWorkRetryCallbackRoute.h"
#include "engine/work/StandardWorkflow.h"
#include "engine/work/WorkCompleteCallbackRoute.h"
#include "engine/work/WorkExceptionData.h"
#include "engine/work/Workflow.h"
#include "platform/Exception.h"
#include "tests/engine/work/WorkTestSupport.h"

namespace pmx {
namespace {

using test::ErrorStatus;
using test::Format;
using test::TaskWork;

// Retry callbacks run between attempts, so in a row that uses up its limit there is one callback
// round fewer than attempts: limit 2 gives 3 attempts and 2 rounds.
TEST(SimpleWorkTest, Execute) {
    // A throwing task or callback is expected to leave the exception's type name as the status
    // data, not its message: neither "io" nor "listener" appears in an expected status.
    const std::string runtimeType = Exception::Type(std::runtime_error(""));
    // The rows capture this by reference, so it has to outlive the loop that runs their tasks.
    const WorkStatus retryable = ErrorStatus(WorkResult::RetryableError, "busy");
    struct Case {
        const char* name;
        // Counts the attempts allowed after the first one, so 0 still runs the task once.
        uint64_t retryLimit;
        // Gets the work (to interrupt itself) and the attempt number.
        std::function<WorkStatus(SimpleWork&, int)> task;
        // Interrupts the work before Execute; the task must then not be called at all, hence 0
        // attempts.
        bool interruptFirst;
        bool callbackThrows;
        std::string status;
        int attempts;
        int callbackCalls;  // per registered callback
    } cases[] = {
        {"interrupted before it runs", 0,
         [](SimpleWork&, int) { return WorkStatus(WorkResult::Success); }, true, false,
         "Interrupted", 0, 0},
        {"success", 0, [](SimpleWork&, int) { return WorkStatus(WorkResult::Success); }, false,
         false, "Success", 1, 0},
        {"failure keeps its data", 3,
         [](SimpleWork&, int) { return ErrorStatus(WorkResult::Failure, "crc"); }, false, false,
         "Failure:crc", 1, 0},
        {"a throwing task is fatal", 3,
         [](SimpleWork&, int) -> WorkStatus { throw std::runtime_error("io"); }, false, false,
         "FatalError:" + runtimeType, 1, 0},
        {"limit 0 gives up at once", 0, [&](SimpleWork&, int) { return retryable; }, false, false,
         "RetryableError:busy", 1, 0},
        {"limit 2 runs the task 3 times", 2, [&](SimpleWork&, int) { return retryable; }, false,
         false, "RetryableError:busy", 3, 2},
        {"a retry that succeeds", 2,
         [&](SimpleWork&, int attempt) {
             // Attempts are numbered from 1: the first asks for a retry, the second succeeds,
             // which leaves one callback round between them.
             return attempt == 1 ? retryable : WorkStatus(WorkResult::Success);
         },
         false, false, "Success", 2, 1},
        {"a throwing retry callback is fatal", 2, [&](SimpleWork&, int) { return retryable; },
         false, true, "FatalError:" + runtimeType, 1, 1},
        {"an interrupt between attempts stops the retries", 2,
         [&](SimpleWork& self, int) {
             // The attempt in progress still returns its retryable error and the callbacks still
             // hear it, but the second attempt that limit 2 would allow is not made, and the
             // result is Interrupted instead of the error.
             self.Interrupt();
             return retryable;
         },
         false, false, "Interrupted", 1, 1},
    };
    for (const Case& c : cases) {
        // Declared before it is assigned because the task captures the pointer by reference; it is
        // dereferenced only when Execute runs the task, by which time it is set.
        std::shared_ptr<TaskWork> work;
        work = TaskWork::Create(
            c.name, [&](int attempt) { return c.task(*work, attempt); }, nullptr, c.retryLimit);
        std::vector<std::string> calls;
        SimpleWorkRetryCallbackRoute first(
            [&](const std::shared_ptr<const SimpleWork>& w, const WorkStatus& s) {
                EXPECT_EQ(w, work);
                // A status heard between attempts carries the retry flag, while the one Execute
                // returns must have it cleared, even in the rows that end in RetryableError.
                EXPECT_TRUE(s.retry);
                // Logged before the throw, so a call that throws still counts towards
                // callbackCalls.
                calls.push_back("first");
                if (c.callbackThrows) throw std::runtime_error("listener");
            });
        SimpleWorkRetryCallbackRoute second([&](const std::shared_ptr<const SimpleWork>&,
                                                const WorkStatus&) { calls.push_back("second"); });
        work->AddRetryCallback(first);
        work->AddRetryCallback(second);
        if (c.interruptFirst) work->Interrupt();

        const WorkStatus status = work->Execute();

        EXPECT_EQ(Format(status), c.status) << c.name;
        EXPECT_FALSE(status.retry) << c.name;
        EXPECT_EQ(work->Attempts(), c.attempts) << c.name;
        const auto count = [&](const std::string& name) {
            return static_cast<int>(std::count(calls.begin(), calls.end(), name));
        };
        EXPECT_EQ(count("first"), c.callbackCalls) << c.name;
        // An exception from the first callback ends the round, so the second one, registered
        // later, is not reached.
        EXPECT_EQ(count("second"), c.callbackThrows ? 0 : c.callbackCalls) << c.name;
        // Locals are destroyed in reverse order, so without this the test's pointer would hold the
        // work until after the two callbacks registered on it were gone.
        work.reset();
    }
}

// Attempts() is a running total that Reset leaves alone. With limit 1 it goes to 2 in the first
// Execute, to 3 in the second, stays at 3 while interrupted, and reaches 5 after Reset.
TEST(SimpleWorkTest, ResetClearsTheInterruptAndRestoresTheBudget) {
    const auto work = TaskWork::Create(
        "w", [](int) { return WorkStatus(WorkResult::RetryableError); }, nullptr, 1);
    EXPECT_EQ(work->Execute().result, WorkResult::RetryableError);
    EXPECT_EQ(work->Attempts(), 2);
    work->Execute();  // the budget is spent: one attempt only
    EXPECT_EQ(work->Attempts(), 3);

    work->Interrupt();
    EXPECT_TRUE(work->Interrupted());
    // The interrupt reaches the task's hook even though no attempt is in progress.
    EXPECT_EQ(work->InterruptTaskCalls(), 1);
    EXPECT_EQ(work->Execute().result, WorkResult::Interrupted);
    EXPECT_EQ(work->Attempts(), 3);

    work->Reset();
    EXPECT_FALSE(work->Interrupted());
    // Shows that the budget came back as well: with just the interrupt cleared, a single attempt
    // would bring the total to 4.
    work->Execute();
    EXPECT_EQ(work->Attempts(), 5);
}

TEST(SimpleWorkTest, QueueingAWorkNotOwnedBySharedPointerThrows) {
    test::FakeWorkManager manager;
    const auto workflow = StandardWorkflow::Create(NoOpWork::Create(), manager, 1);
    // Lives on the stack without a shared_ptr owner. The standard library throws std::bad_weak_ptr
    // when a shared_ptr is made from a weak_ptr that has no owner, so a work must be held by a
    // shared_ptr before it is queued.
    TaskWork unowned(
        "u", [](int) { return WorkStatus(WorkResult::Success); }, nullptr, 0);
    EXPECT_THROW(unowned.QueueAvailableWork(workflow), std::bad_weak_ptr);
}

TEST(SimpleWorkTest, NoOpWork) {
    test::StatusRecorder recorder;
    const auto work = NoOpWork::Create(recorder);
    const WorkStatus status = work->Execute();
    EXPECT_EQ(status.result, WorkResult::Success);
    EXPECT_EQ(status.data, nullptr);
    EXPECT_EQ(test::NameOf(*work), "NoOpWork");

    boost::property_tree::ptree tree;
    work->Describe(status, tree);
    EXPECT_EQ(tree.get<std::string>("name"), "NoOpWork");
    // The result is described by its numeric value, which is 0 for Success.
    EXPECT_EQ(tree.get<std::string>("workStatus.result"), "0");

    // The single entry in the recorder shows that Execute did not notify the listener by itself.
    work->CompleteCallbacks(status);
    EXPECT_EQ(recorder.Joined(), "Success");
}

// Sequences compare element by element and a prefix comes first, so {0, 9} is before {1} and {1}
// before {1, 0}. An empty row stands for a work without a sequence, which is not less than another
// work, nor another work less than it.
TEST(WorkTest, TreeSequenceOrder) {
    struct Case {
        std::vector<uint64_t> a;
        std::vector<uint64_t> b;
        bool less;
    } cases[] = {
        {{1, 2}, {1, 3}, true}, {{1, 3}, {1, 2}, false}, {{1}, {1, 0}, true},
        {{1, 0}, {1}, false},   {{1, 2}, {1, 2}, false}, {{0, 9}, {1}, true},
        {{}, {1}, false},       {{1}, {}, false},        {{}, {}, false},
    };
    for (const Case& c : cases) {
        const auto a = NoOpWork::Create();
        const auto b = NoOpWork::Create();
        // The last element is passed apart from those before it: {1, 2} becomes the prefix {1} and
        // the position 2. Empty rows skip the call because end() - 1 and back() need at least one
        // element.
        if (!c.a.empty()) {
            a->AssignTreeSequence({c.a.begin(), c.a.end() - 1}, c.a.back());
        }
        if (!c.b.empty()) {
            b->AssignTreeSequence({c.b.begin(), c.b.end() - 1}, c.b.back());
        }
        EXPECT_EQ(*a < *b, c.less)
            << ::testing::PrintToString(c.a) << " < " << ::testing::PrintToString(c.b);
    }
}

// A workflow that only logs the completions it hears.
class LoggingWorkflow : public Workflow {
public:
    explicit LoggingWorkflow(test::EventLog& log) : log_(log) {}
    void OnWorkComplete(const std::shared_ptr<const Work>& work, const WorkStatus&) override {
        log_.Add("workflow:" + test::NameOf(*work));
    }
    bool Start() override { return false; }
    bool Interrupt() override { return false; }
    bool Resume() override { return false; }
    bool Retry() override { return false; }
    WorkflowState GetState() const override { return WorkflowState::Running; }
    bool HasStarted() const override { return true; }
    bool IsInterrupted() const override { return false; }
    bool HasRetryableError() const override { return false; }
    bool HasEnded() const override { return false; }
    bool Kill(const WorkStatus&) override { return false; }
    void AddRetryableErrorCallback(WorkflowRetryableErrorCallback&) override {}
    // Drops the work, so nothing queued here is run and the test decides when the child completes.
    void QueueSimpleWork(const std::shared_ptr<SimpleWork>&) override {}
    void OnSimpleWorkComplete(const std::shared_ptr<SimpleWork>&, const WorkStatus&) override {}
    bool AdmitRootStatus(const Work&, const WorkStatus&) override { return true; }

private:
    // Held by reference, so the log must outlive the workflow.
    test::EventLog& log_;
};

TEST(WorkTest, CompleteCallbacksTellTheWorkflowThenListenersThenTheParent) {
    test::EventLog log;
    const auto listener = [&log](const char* name) {
        // The name is captured by value because the parameter is gone once the factory returns;
        // the log is captured by reference and shared by the listeners.
        return WorkCompleteCallbackRoute(
            [&log, name](const std::shared_ptr<const Work>& work, const WorkStatus& status) {
                log.Add(std::string(name) + ":" + test::NameOf(*work) + ":" + Format(status));
            });
    };
    WorkCompleteCallbackRoute first = listener("first");
    WorkCompleteCallbackRoute second = listener("second");
    WorkCompleteCallbackRoute parentListener = listener("parentListener");

    const auto parent = SequentialWork::Create(parentListener);
    const auto child = TaskWork::Returning("child", WorkResult::Success);
    child->AddCompleteCallback(first);
    child->AddCompleteCallback(second);
    parent->AddWorkToSequence(child);
    const auto workflow = std::make_shared<LoggingWorkflow>(log);
    parent->AssignWorkflow(workflow);
    parent->QueueAvailableWork(workflow);

    child->CompleteCallbacks(WorkStatus(WorkResult::Success));

    // The child's listeners are told in the order they were added. From "workflow:?" on, the
    // parent completes in turn, since its only child has succeeded, and again the workflow hears
    // it before the listener does; "?" is what NameOf yields for the sequence.
    EXPECT_EQ(log.Joined(),
              "workflow:child first:child:Success second:child:Success workflow:? "
              "parentListener:?:Success");
}

}  // namespace
}  // namespace pmx
