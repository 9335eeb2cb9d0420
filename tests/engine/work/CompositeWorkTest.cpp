#include <functional>
#include <future>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/work/ConditionalWork.h"
#include "engine/work/DeferredWork.h"
#include "engine/work/LazyParallelWork.h"
#include "engine/work/LimitedRetrySequentialWork.h"
#include "engine/work/ParallelWork.h"
#include "engine/work/SequentialWork.h"
#include "engine/work/WorkCompleteCallbackRoute.h"
#include "engine/work/Workflow.h"
#include "tests/engine/work/WorkTestSupport.h"

namespace pmx {
namespace {

using test::EventLog;
using test::Format;
using test::TaskWork;

// A workflow that logs what the tree queues ("+name[0.1]") and keeps the queued works so a test
// can complete them by hand.
class RecordingWorkflow : public Workflow {
public:
    explicit RecordingWorkflow(EventLog& log) : log_(log) {}

    void OnWorkComplete(const std::shared_ptr<const Work>& work, const WorkStatus&) override {
        heard_.push_back(test::NameOf(*work));
    }
    void QueueSimpleWork(const std::shared_ptr<SimpleWork>& work) override {
        std::string sequence;
        for (uint64_t index : work->TreeSequence()) {
            sequence += (sequence.empty() ? "" : ".") + std::to_string(index);
        }
        log_.Add("+" + test::NameOf(*work) + "[" + sequence + "]");
        queued_[test::NameOf(*work)] = work;
    }
    std::shared_ptr<SimpleWork> Queued(const std::string& name) const {
        const auto it = queued_.find(name);
        return it == queued_.end() ? nullptr : it->second;
    }
    const std::vector<std::string>& Heard() const { return heard_; }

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
    void OnSimpleWorkComplete(const std::shared_ptr<SimpleWork>&, const WorkStatus&) override {}
    bool AdmitRootStatus(const Work&, const WorkStatus&) override { return true; }

private:
    EventLog& log_;
    std::map<std::string, std::shared_ptr<SimpleWork>> queued_;
    std::vector<std::string> heard_;
};

// Named leaves of one test tree. Their tasks never run: tests complete them by hand.
class Leaves {
public:
    std::shared_ptr<Work> operator()(const std::string& name) {
        auto leaf = TaskWork::Returning(name, WorkResult::Success);
        leaves_[name] = leaf;
        return leaf;
    }
    std::shared_ptr<SimpleWork> Find(const std::string& name) const {
        const auto it = leaves_.find(name);
        return it == leaves_.end() ? nullptr : it->second;
    }

private:
    std::map<std::string, std::shared_ptr<SimpleWork>> leaves_;
};

// Generates the given children, then nothing.
class ListLazyWork : public LazyParallelWork {
public:
    ListLazyWork(uint64_t capacity, std::vector<std::shared_ptr<Work>> children)
        : LazyParallelWork(capacity), children_(std::move(children)) {}
    std::shared_ptr<Work> ConstructNextChild() override {
        return next_ < children_.size() ? children_[next_++] : nullptr;
    }

private:
    std::vector<std::shared_ptr<Work>> children_;
    std::size_t next_ = 0;
};

// Makes fresh leaves "L0", "L1", ... up to count, starting over when reset, as the engine's
// generators do, which count with the base.
class FreshLazyWork : public LazyParallelWork {
public:
    FreshLazyWork(uint64_t capacity, int count) : LazyParallelWork(capacity), count_(count) {}
    std::shared_ptr<Work> ConstructNextChild() override {
        if (next_ >= count_) return nullptr;
        return TaskWork::Returning("L" + std::to_string(next_++), WorkResult::Success);
    }
    void Reset() override {
        const Lock lock(StateMutex());
        LazyParallelWork::Reset();
        next_ = 0;
    }

private:
    const int count_;
    int next_ = 0;
};

std::shared_ptr<SequentialWork> Sequence(std::vector<std::shared_ptr<Work>> children) {
    auto sequence = SequentialWork::Create(children.size());
    for (const auto& child : children) sequence->AddWorkToSequence(child);
    return sequence;
}

std::shared_ptr<ParallelWork> Parallel(std::vector<std::shared_ptr<Work>> children) {
    auto parallel = ParallelWork::Create(children.size());
    for (const auto& child : children) parallel->AddWork(child);
    return parallel;
}

std::shared_ptr<ConditionalWork> Conditional(std::shared_ptr<Work> condition,
                                             std::shared_ptr<Work> thenBranch,
                                             std::shared_ptr<Work> elseBranch) {
    auto conditional = ConditionalWork::Create();
    conditional->SetIfConditionWork(condition);
    conditional->SetThenStatementWork(thenBranch);
    conditional->SetElseStatementWork(elseBranch);
    return conditional;
}

WorkResult ResultOf(char letter) {
    switch (letter) {
        case 'S':
            return WorkResult::Success;
        case 'F':
            return WorkResult::Failure;
        case 'I':
            return WorkResult::Interrupted;
        case 'R':
            return WorkResult::RetryableError;
        default:
            return WorkResult::FatalError;
    }
}

// Each case builds a tree, lets it queue its first works, then completes leaves by hand
// ("A=F": leaf A reports Failure with the message "A"). The timeline interleaves what the
// tree queued ("+A[0.1]"), the reports, and what the root announced ("root=Failure:A").
TEST(CompositeWorkTest, Timelines) {
    using Build = std::function<std::shared_ptr<CompositeWork>(Leaves&)>;
    const std::string invalid =
        "FatalError:Invalid child progress for CompositeWork::OnWorkComplete";
    struct Case {
        const char* name;
        Build build;
        std::vector<std::string> reports;
        std::string timeline;
    } cases[] = {
        {"sequence runs its children in order",
         [](Leaves& l) {
             return Sequence({l("A"), l("B"), l("C")});
         },
         {"A=S", "B=S", "C=S"},
         "+A[0] A=S +B[0] B=S +C[0] C=S root=Success"},
        {"sequence stops at a Failure and never queues the rest",
         [](Leaves& l) {
             return Sequence({l("A"), l("B"), l("C")});
         },
         {"A=S", "B=F"},
         "+A[0] A=S +B[0] B=F root=Failure:B"},
        {"interrupted and retryable children change nothing",
         [](Leaves& l) {
             return Sequence({l("A"), l("B")});
         },
         {"A=I", "A=R", "A=S", "B=S"},
         "+A[0] A=I A=R A=S +B[0] B=S root=Success"},
        {"a fatal child ends its parent with its status",
         [](Leaves& l) {
             return Sequence({l("A"), l("B")});
         },
         {"A=X"},
         "+A[0] A=X root=FatalError:A"},
        {"a report from a child that is not current is fatal",
         [](Leaves& l) {
             return Sequence({l("A"), l("B")});
         },
         {"B=S"},
         "+A[0] B=S root=" + invalid},
        {"a completed composite ignores further reports",
         [](Leaves& l) { return Sequence({l("A")}); },
         {"A=S", "A=F"},
         "+A[0] A=S root=Success A=F"},
        {"nested positions follow the tree",
         [](Leaves& l) {
             return Sequence({Parallel({l("A"), l("B")}), l("C")});
         },
         {"B=S", "A=S", "C=S"},
         "+A[0.0] +B[0.1] B=S A=S +C[0] C=S root=Success"},
        {"parallel completes once every child has",
         [](Leaves& l) {
             return Parallel({l("A"), l("B"), l("C")});
         },
         {"C=S", "A=S", "B=S"},
         "+A[0] +B[1] +C[2] C=S A=S B=S root=Success"},
        {"a Failure in a parallel work is fatal",
         [](Leaves& l) {
             return Parallel({l("A"), l("B")});
         },
         {"A=F", "B=S"},
         "+A[0] +B[1] A=F root=FatalError:A B=S"},
        {"an interrupted parallel child is still awaited",
         [](Leaves& l) {
             return Parallel({l("A"), l("B")});
         },
         {"A=I", "B=S", "A=S"},
         "+A[0] +B[1] A=I B=S A=S root=Success"},
        {"adding the same child twice is ignored",
         [](Leaves& l) {
             auto a = l("A");
             return Parallel({a, l("B"), a});
         },
         {"A=S", "B=S"},
         "+A[0] +B[1] A=S B=S root=Success"},
        {"an empty parallel work succeeds through a no-op",
         [](Leaves&) { return ParallelWork::Create(); },
         {"NoOpWork=S"},
         "+NoOpWork[0] NoOpWork=S root=Success"},
        {"lazy parallel keeps at most capacity children unfinished",
         [](Leaves& l) {
             return std::make_shared<ListLazyWork>(
                 2,
                 std::vector<std::shared_ptr<Work>>{l("L0"), l("L1"), l("L2"), l("L3"), l("L4")});
         },
         {"L1=S", "L0=S", "L2=S", "L3=S", "L4=S"},
         "+L0[0] +L1[1] L1=S +L2[2] L0=S +L3[3] L2=S +L4[4] L3=S L4=S root=Success"},
        {"a Failure in a lazy parallel work is fatal",
         [](Leaves& l) {
             return std::make_shared<ListLazyWork>(
                 2, std::vector<std::shared_ptr<Work>>{l("L0"), l("L1"), l("L2")});
         },
         {"L0=F"},
         "+L0[0] +L1[1] L0=F root=FatalError:L0"},
        {"lazy parallel queues a duplicate child once",
         [](Leaves& l) {
             auto a = l("A");
             return std::make_shared<ListLazyWork>(
                 3, std::vector<std::shared_ptr<Work>>{a, a, l("B")});
         },
         {"A=S", "B=S"},
         "+A[0] +B[1] A=S B=S root=Success"},
        {"an empty lazy parallel work succeeds through a no-op",
         [](Leaves&) {
             return std::make_shared<ListLazyWork>(4, std::vector<std::shared_ptr<Work>>{});
         },
         {"NoOpWork=S"},
         "+NoOpWork[0] NoOpWork=S root=Success"},
        {"a successful condition runs the then-branch",
         [](Leaves& l) { return Conditional(l("C"), l("T"), l("E")); },
         {"C=S", "T=F"},
         "+C[0] C=S +T[0] T=F root=Failure:T"},
        {"a failed condition runs the else-branch",
         [](Leaves& l) { return Conditional(l("C"), l("T"), l("E")); },
         {"C=F", "E=S"},
         "+C[0] C=F +E[0] E=S root=Success"},
        {"only the first child set in a slot counts",
         [](Leaves& l) {
             auto conditional = Conditional(l("C"), l("T"), l("E"));
             conditional->SetThenStatementWork(l("T2"));
             return conditional;
         },
         {"C=S", "T=S"},
         "+C[0] C=S +T[0] T=S root=Success"},
        {"the branch not taken may not report",
         [](Leaves& l) { return Conditional(l("C"), l("T"), l("E")); },
         {"C=S", "E=S"},
         "+C[0] C=S +T[0] E=S root=" + invalid},
        {"a deferred work with nothing assigned succeeds through a no-op",
         [](Leaves&) { return DeferredWork::Create(); },
         {"NoOpWork=S"},
         "+NoOpWork[0] NoOpWork=S root=Success"},
        {"a deferred work ends as its child",
         [](Leaves& l) {
             auto deferred = DeferredWork::Create();
             deferred->AssignWork(l("A"));
             return deferred;
         },
         {"A=F"},
         "+A[0] A=F root=Failure:A"},
        {"a retrying sequence restarts on Failure, then reports each spent retry",
         [](Leaves& l) {
             auto sequence = LimitedRetrySequentialWork::Create(2);
             sequence->AddWorkToSequence(l("A"));
             sequence->AddWorkToSequence(l("B"));
             return sequence;
         },
         {"A=F", "A=F", "A=F", "A=S", "B=F", "A=S", "B=S"},
         "+A[0] A=F +A[0] A=F +A[0] A=F root=RetryableError:A +A[0] A=S +B[0] B=F "
         "root=RetryableError:B +A[0] A=S +B[0] B=S root=Success"},
        {"a retrying sequence without budget reports the first Failure",
         [](Leaves& l) {
             auto sequence = LimitedRetrySequentialWork::Create(0);
             sequence->AddWorkToSequence(l("A"));
             return sequence;
         },
         {"A=F", "A=X"},
         "+A[0] A=F root=RetryableError:A +A[0] A=X root=FatalError:A"},
    };
    for (const Case& c : cases) {
        EventLog log;
        Leaves leaves;
        const std::shared_ptr<CompositeWork> root = c.build(leaves);
        WorkCompleteCallbackRoute listener(
            [&](const std::shared_ptr<const Work>&, const WorkStatus& status) {
                log.Add("root=" + Format(status));
            });
        root->AddCompleteCallback(listener);
        const auto workflow = std::make_shared<RecordingWorkflow>(log);
        root->AssignWorkflow(workflow);
        root->QueueAvailableWork(workflow);
        for (const std::string& report : c.reports) {
            const std::string name = report.substr(0, report.find('='));
            std::shared_ptr<SimpleWork> leaf = leaves.Find(name);
            if (!leaf) leaf = workflow->Queued(name);
            ASSERT_TRUE(leaf) << c.name << ": no leaf " << name;
            log.Add(report);
            const WorkResult result = ResultOf(report.back());
            leaf->CompleteCallbacks(result == WorkResult::Success
                                        ? WorkStatus(result)
                                        : test::ErrorStatus(result, name));
        }
        EXPECT_EQ(log.Joined(), c.timeline) << c.name;
    }
}

TEST(CompositeWorkTest, AResetLazyParallelWorkStartsOverWithinItsCapacity) {
    EventLog log;
    const auto lazy = std::make_shared<FreshLazyWork>(2, 3);
    WorkCompleteCallbackRoute listener(
        [&](const std::shared_ptr<const Work>&, const WorkStatus& status) {
            log.Add("root=" + Format(status));
        });
    lazy->AddCompleteCallback(listener);
    const auto workflow = std::make_shared<RecordingWorkflow>(log);
    lazy->AssignWorkflow(workflow);
    const auto complete = [&](const std::string& name) {
        log.Add(name + "=S");
        workflow->Queued(name)->CompleteCallbacks(WorkStatus(WorkResult::Success));
    };
    lazy->QueueAvailableWork(workflow);
    complete("L0");
    // Restarted with L1 and L2 unfinished: the new run owes nothing to the old one.
    log.Add("reset");
    lazy->Reset();
    lazy->QueueAvailableWork(workflow);
    for (const char* name : {"L0", "L1", "L2"}) complete(name);
    EXPECT_EQ(log.Joined(),
              "+L0[0] +L1[1] L0=S +L2[2] reset +L0[0] +L1[1] L0=S +L2[2] L1=S L2=S root=Success");
}

TEST(CompositeWorkTest, ListenersAreCalledWithoutTheCompositeLock) {
    EventLog log;
    const auto leaf = TaskWork::Returning("A", WorkResult::Success);
    const auto root = Sequence({leaf});
    bool lockFree = false;
    WorkCompleteCallbackRoute listener([&](const std::shared_ptr<const Work>&, const WorkStatus&) {
        // Another thread would block on the composite's mutex if it were still held here.
        auto other = std::async(std::launch::async, [&] { return root->IsCompleted(); });
        lockFree = other.wait_for(test::kDeadline) == std::future_status::ready && other.get();
    });
    root->AddCompleteCallback(listener);
    const auto workflow = std::make_shared<RecordingWorkflow>(log);
    root->AssignWorkflow(workflow);
    root->QueueAvailableWork(workflow);
    leaf->CompleteCallbacks(WorkStatus(WorkResult::Success));
    EXPECT_TRUE(lockFree);
}

TEST(CompositeWorkTest, ChildrenAttachedLaterGetTheWorkflow) {
    EventLog log;
    const auto deferred = DeferredWork::Create();
    const auto workflow = std::make_shared<RecordingWorkflow>(log);
    deferred->AssignWorkflow(workflow);

    const auto child = TaskWork::Returning("late", WorkResult::Success);
    EXPECT_FALSE(deferred->CheckWork());
    EXPECT_TRUE(deferred->AssignWork(child));
    EXPECT_FALSE(deferred->AssignWork(TaskWork::Returning("second", WorkResult::Success)));
    EXPECT_EQ(deferred->GetWork(), child);
    EXPECT_TRUE(deferred->CheckWork());

    deferred->QueueAvailableWork(workflow);
    child->CompleteCallbacks(WorkStatus(WorkResult::Success));
    EXPECT_EQ(log.Joined(), "+late[0]");
    EXPECT_EQ(workflow->Heard(), (std::vector<std::string>{"late", "DeferredWork"}));
    EXPECT_TRUE(deferred->IsCompleted());
}

TEST(CompositeWorkTest, MisuseRaisesLogicErrors) {
    EventLog log;
    const auto workflow = std::make_shared<RecordingWorkflow>(log);
    Leaves leaves;

    const auto incomplete = ConditionalWork::Create();
    incomplete->SetIfConditionWork(leaves("C"));
    incomplete->SetThenStatementWork(leaves("T"));
    try {
        incomplete->QueueAvailableWork(workflow);
        ADD_FAILURE() << "queued an incomplete conditional work";
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(),
                     "ConditionalWork::QueueAvailableWork called with incomplete children");
    }

    try {
        ListLazyWork zero(0, {});
        ADD_FAILURE() << "built a lazy parallel work of capacity 0";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "LazyParallelWork::Reserve called with zero capacity");
    }

    SequentialWork unowned;
    EXPECT_THROW(unowned.AddWorkToSequence(leaves("A")), std::bad_weak_ptr);
}

TEST(CompositeWorkTest, DeferredWorkDescribesItself) {
    boost::property_tree::ptree tree;
    DeferredWork::Create()->Describe(WorkStatus(WorkResult::Success), tree);
    EXPECT_EQ(tree.get<std::string>("name"), "DeferredWork");
    EXPECT_EQ(tree.get<std::string>("workStatus.result"), "0");
}

}  // namespace
}  // namespace pmx
