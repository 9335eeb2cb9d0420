/*
 * Queues all children together and counts them off in unfinished_ as they report. children_ owns
 * the works and fixes their order, while unfinished_ holds raw pointers into it, so a work must
 * stay in children_ as long as it is in the set. Reset refills the set from the list for another
 * run.
 */
#include "engine/work/ParallelWork.h"

#include "engine/work/NoOpWork.h"

namespace pmx {

std::shared_ptr<ParallelWork> ParallelWork::Create(std::size_t reserve) {
    return std::make_shared<ParallelWork>(reserve);
}

std::shared_ptr<ParallelWork> ParallelWork::Create(WorkCompleteCallback& callback,
                                                   std::size_t reserve) {
    return std::make_shared<ParallelWork>(callback, reserve);
}

ParallelWork::ParallelWork(std::size_t reserve) { Reserve(reserve); }

ParallelWork::ParallelWork(WorkCompleteCallback& callback, std::size_t reserve)
    : CompositeWork(callback) {
    Reserve(reserve);
}

void ParallelWork::Reserve(std::size_t reserve) {
    const Lock lock(StateMutex());
    children_.reserve(reserve);
    unfinished_.reserve(reserve);
}

void ParallelWork::AddWork(const std::shared_ptr<Work>& child) {
    const Lock lock(StateMutex());
    // The insertion doubles as the duplicate test, so a repeated child is neither listed nor
    // attached twice.
    if (!unfinished_.insert(child.get()).second) return;
    children_.push_back(child);
    AssignParentTo(child);
}

void ParallelWork::Reset() {
    const Lock lock(StateMutex());
    CompositeWork::Reset();
    unfinished_.clear();
    for (const std::shared_ptr<Work>& child : children_) {
        unfinished_.insert(child.get());
        child->Reset();
    }
}

void ParallelWork::AssignWorkflowToChildren(const std::shared_ptr<Workflow>& workflow) {
    const Lock lock(StateMutex());
    for (const std::shared_ptr<Work>& child : children_) AssignWorkflowTo(child, workflow);
}

void ParallelWork::QueueAvailableWork(const std::shared_ptr<Workflow>& workflow) {
    // StateMutex is taken again inside AddWork, so it has to be re-entrant.
    const Lock lock(StateMutex());
    // Nothing to wait for would leave the work, and its workflow, waiting forever.
    if (children_.empty()) AddWork(NoOpWork::Create());
    for (std::size_t i = 0; i < children_.size(); ++i) {
        QueueAvailableWorkFor(children_[i], workflow, i);
    }
}

bool ParallelWork::IsWorkProgressValid(const std::shared_ptr<const Work>& child) const {
    // A child that has been counted off is no longer in the set, so a second report from it is not
    // valid.
    return unfinished_.count(child.get()) != 0;
}

CompositeWorkState ParallelWork::ProcessWork(const std::shared_ptr<const Work>& child,
                                             const WorkStatus& status) {
    // A failed child stays in unfinished_, so later successes of its siblings cannot empty the set
    // and report Success.
    if (status.result == WorkResult::Failure) {
        return CompositeWorkState(WorkStatus(WorkResult::FatalError, status.data));
    }
    unfinished_.erase(child.get());
    if (unfinished_.empty()) return CompositeWorkState(WorkStatus(WorkResult::Success));
    return CompositeWorkState();
}

}  // namespace pmx
