/*
 * Folds the reports of children into the state of their parent work. OnWorkComplete takes the
 * mutex, lets UpdateState judge the report, then announces completion or restarts. ProcessWork,
 * supplied by each kind, handles Success and Failure, while the other results are settled here.
 * Callbacks run with the mutex released, since a parent's mutex must be taken before its child's.
 */
#include "engine/work/CompositeWork.h"

#include "engine/work/WorkErrorData.h"
#include "engine/work/Workflow.h"

namespace pmx {

CompositeWork::CompositeWork() = default;

CompositeWork::CompositeWork(WorkCompleteCallback& callback) : Work(callback) {}

void CompositeWork::Reset() {
    const Lock lock(mutex_);
    state_ = CompositeWorkState();
}

std::shared_ptr<Work> CompositeWork::GetSharedFromThis() { return shared_from_this(); }

std::shared_ptr<const Work> CompositeWork::GetSharedFromThis() const { return shared_from_this(); }

void CompositeWork::AssignParentTo(const std::shared_ptr<Work>& child) {
    child->AssignParent(shared_from_this());
    if (const std::shared_ptr<Workflow> workflow = GetWorkflow()) child->AssignWorkflow(workflow);
}

void CompositeWork::OnWorkComplete(const std::shared_ptr<const Work>& child,
                                   const WorkStatus& status) {
    Lock lock(mutex_);
    // Reports can still arrive from children that were running when another one ended this work,
    // for example with a FatalError.
    if (state_.completed) return;
    UpdateState(child, status);
    if (state_.completed) {
        OnComplete(lock);
    } else if (state_.status.result == WorkResult::RetryableError) {
        OnRetryableError(lock);
    }
}

void CompositeWork::Restart() {
    Reset();
    QueueAvailableWork(RequireWorkflow());
}

bool CompositeWork::IsCompleted() const {
    const Lock lock(mutex_);
    return state_.completed;
}

void CompositeWork::AssignWorkflowTo(const std::shared_ptr<Work>& child,
                                     const std::shared_ptr<Workflow>& workflow) {
    child->AssignWorkflow(workflow);
}

void CompositeWork::QueueAvailableWorkFor(const std::shared_ptr<Work>& child,
                                          const std::shared_ptr<Workflow>& workflow,
                                          uint64_t index) {
    // The position comes first because a composite child derives its own children's positions from
    // it while queueing: a work at 2,1 places its child 0 at 2,1,0.
    child->AssignTreeSequence(TreeSequence(), index);
    child->QueueAvailableWork(workflow);
}

std::shared_ptr<Workflow> CompositeWork::RequireWorkflow() const {
    std::shared_ptr<Workflow> workflow = GetWorkflow();
    if (!workflow) throw std::bad_weak_ptr();
    return workflow;
}

void CompositeWork::UpdateState(const std::shared_ptr<const Work>& child,
                                const WorkStatus& status) {
    // Checked before the result, so even a Success from an unexpected child ends this work with
    // FatalError.
    if (!IsWorkProgressValid(child)) {
        state_ = CompositeWorkState(WorkStatus(
            WorkResult::FatalError,
            WorkErrorData::Create("Invalid child progress for CompositeWork::OnWorkComplete")));
    } else if (status.result == WorkResult::FatalError) {
        state_ = CompositeWorkState(status);
    } else if (status.result == WorkResult::Interrupted ||
               status.result == WorkResult::RetryableError) {
        // The workflow runs such simple works again; nothing to fold in yet.
    } else {
        state_ = ProcessWork(child, status);
    }
}

void CompositeWork::OnComplete(Lock& lock) {
    if (state_.status.result == WorkResult::Success) state_.status.data.reset();
    // Copied under the mutex, because another thread may reset state_ once it is released.
    const WorkStatus status = state_.status;
    lock.UncheckedUnlock();
    CompleteCallbacks(status);
}

void CompositeWork::OnRetryableError(Lock& lock) {
    // Reached when ProcessWork yields RetryableError; a child's own RetryableError leaves the
    // state untouched.
    state_.status.retry = Retry();
    if (!state_.status.retry) {
        const WorkStatus status = state_.status;
        lock.UncheckedUnlock();
        CompleteCallbacks(status);
        // Restart requires the mutex to be held again.
        lock.UncheckedLock();
    }
    Restart();
}

}  // namespace pmx
