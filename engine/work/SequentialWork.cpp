/*
 * Keeps one child in play at a time, with position_ naming it. QueueAvailableWork starts the first
 * child, and each result that is not a Failure makes ProcessWork advance and queue the next. Reset
 * must come before another run, because queueing begins at the front whatever position_ says.
 */
#include "engine/work/SequentialWork.h"

namespace pmx {

std::shared_ptr<SequentialWork> SequentialWork::Create(std::size_t reserve) {
    return std::make_shared<SequentialWork>(reserve);
}

std::shared_ptr<SequentialWork> SequentialWork::Create(WorkCompleteCallback& callback,
                                                       std::size_t reserve) {
    return std::make_shared<SequentialWork>(callback, reserve);
}

SequentialWork::SequentialWork(std::size_t reserve) { children_.reserve(reserve); }

SequentialWork::SequentialWork(WorkCompleteCallback& callback, std::size_t reserve)
    : CompositeWork(callback) {
    children_.reserve(reserve);
}

void SequentialWork::AddWorkToSequence(const std::shared_ptr<Work>& child) {
    const Lock lock(StateMutex());
    children_.push_back(child);
    AssignParentTo(child);
}

void SequentialWork::Reset() {
    const Lock lock(StateMutex());
    CompositeWork::Reset();
    position_ = 0;
    for (const std::shared_ptr<Work>& child : children_) child->Reset();
}

void SequentialWork::AssignWorkflowToChildren(const std::shared_ptr<Workflow>& workflow) {
    const Lock lock(StateMutex());
    for (const std::shared_ptr<Work>& child : children_) AssignWorkflowTo(child, workflow);
}

void SequentialWork::QueueAvailableWork(const std::shared_ptr<Workflow>& workflow) {
    const Lock lock(StateMutex());
    if (!children_.empty()) QueueAvailableWorkFor(children_.front(), workflow, 0);
}

bool SequentialWork::IsWorkProgressValid(const std::shared_ptr<const Work>& child) const {
    // After the end position_ still names the last child, so without the completed test a late
    // report from it would pass. The empty test guards the index below.
    if (State().completed || children_.empty()) return false;
    return child == children_[position_];
}

CompositeWorkState SequentialWork::ProcessWork(const std::shared_ptr<const Work>& /*child*/,
                                               const WorkStatus& status) {
    // With three children position_ goes 0, 1, 2; at 2 the test 3 < 3 fails and the last status is
    // returned. Earlier statuses are dropped.
    if (status.result != WorkResult::Failure && position_ + 1 < children_.size()) {
        // Advancing comes first, so that the child being queued is already the one whose reports
        // are valid.
        ++position_;
        QueueAvailableWorkFor(children_[position_], RequireWorkflow(), 0);
        return CompositeWorkState();
    }
    return CompositeWorkState(status);
}

}  // namespace pmx
