/*
 * Runs a condition and then one of two branches, with current_ marking the child whose report is
 * expected. QueueAvailableWork starts the condition; its report reaches ProcessWork, which moves
 * current_ to the chosen branch and queues it. The branch's report then completes the work.
 */
#include "engine/work/ConditionalWork.h"

#include <stdexcept>

namespace pmx {

std::shared_ptr<ConditionalWork> ConditionalWork::Create() {
    return std::make_shared<ConditionalWork>();
}

std::shared_ptr<ConditionalWork> ConditionalWork::Create(WorkCompleteCallback& callback) {
    return std::make_shared<ConditionalWork>(callback);
}

ConditionalWork::ConditionalWork() = default;

ConditionalWork::ConditionalWork(WorkCompleteCallback& callback) : CompositeWork(callback) {}

void ConditionalWork::SetIfConditionWork(const std::shared_ptr<Work>& condition) {
    const Lock lock(StateMutex());
    if (condition_) return;
    SetSlot(condition_, condition);
    // A null condition leaves the slot empty and current_ null, so a later call can still fill it.
    current_ = condition_;
}

void ConditionalWork::SetThenStatementWork(const std::shared_ptr<Work>& thenBranch) {
    const Lock lock(StateMutex());
    SetSlot(then_, thenBranch);
}

void ConditionalWork::SetElseStatementWork(const std::shared_ptr<Work>& elseBranch) {
    const Lock lock(StateMutex());
    SetSlot(else_, elseBranch);
}

void ConditionalWork::SetSlot(std::shared_ptr<Work>& slot, const std::shared_ptr<Work>& child) {
    if (slot || !child) return;
    slot = child;
    AssignParentTo(child);
}

void ConditionalWork::Reset() {
    const Lock lock(StateMutex());
    CompositeWork::Reset();
    current_ = condition_;
    for (const std::shared_ptr<Work>* child : {&condition_, &then_, &else_}) {
        if (*child) (*child)->Reset();
    }
}

void ConditionalWork::AssignWorkflowToChildren(const std::shared_ptr<Workflow>& workflow) {
    const Lock lock(StateMutex());
    for (const std::shared_ptr<Work>* child : {&condition_, &then_, &else_}) {
        if (*child) AssignWorkflowTo(*child, workflow);
    }
}

void ConditionalWork::QueueAvailableWork(const std::shared_ptr<Workflow>& workflow) {
    const Lock lock(StateMutex());
    // Both branches are required although one will run, as the choice is not known until the
    // condition reports.
    if (!condition_ || !then_ || !else_) {
        throw std::logic_error(
            "ConditionalWork::QueueAvailableWork called with incomplete children");
    }
    QueueAvailableWorkFor(condition_, workflow, 0);
}

bool ConditionalWork::IsWorkProgressValid(const std::shared_ptr<const Work>& child) const {
    // Comparing with current_ rejects the branch not chosen and a second report from the
    // condition; the base turns either into FatalError.
    return !State().completed && child == current_;
}

CompositeWorkState ConditionalWork::ProcessWork(const std::shared_ptr<const Work>& child,
                                                const WorkStatus& status) {
    if (child == condition_ && current_ == condition_) {
        // UpdateState keeps FatalError, Interrupted and RetryableError from getting this far, so
        // the else-branch means Failure.
        current_ = status.result == WorkResult::Success ? then_ : else_;
        QueueAvailableWorkFor(current_, RequireWorkflow(), 0);
        // The condition's status is dropped here, so its Failure does not become this work's
        // result.
        return CompositeWorkState();
    }
    return CompositeWorkState(status);
}

}  // namespace pmx
