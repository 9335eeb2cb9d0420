/*
 * Makes children on demand and limits how many it starts at once. QueueAvailableWork builds the
 * first batch up to capacity_; a Success reported to ProcessWork then erases that child from
 * unfinished_ and asks ConstructNextChild for a replacement. With capacity 2 and children A, B and
 * C, A and B start at indexes 0 and 1, the first success brings C at 2, and the work succeeds once
 * unfinished_ is empty.
 */
#include "engine/work/LazyParallelWork.h"

#include <stdexcept>
#include <vector>

#include "engine/work/NoOpWork.h"

namespace pmx {

LazyParallelWork::LazyParallelWork(uint64_t capacity) { Reserve(capacity); }

LazyParallelWork::LazyParallelWork(WorkCompleteCallback& callback, uint64_t capacity)
    : CompositeWork(callback) {
    Reserve(capacity);
}

void LazyParallelWork::Reserve(uint64_t capacity) {
    if (capacity == 0) {
        throw std::invalid_argument("LazyParallelWork::Reserve called with zero capacity");
    }
    const Lock lock(StateMutex());
    capacity_ = capacity;
    unfinished_.reserve(capacity);
}

bool LazyParallelWork::AddWork(const std::shared_ptr<Work>& child) {
    const Lock lock(StateMutex());
    if (!unfinished_.emplace(child.get(), child).second) return false;
    AssignParentTo(child);
    return true;
}

uint64_t LazyParallelWork::Capacity() const {
    const Lock lock(StateMutex());
    return capacity_;
}

void LazyParallelWork::Reset() {
    const Lock lock(StateMutex());
    CompositeWork::Reset();
    // The count starts over, so the children still held would be made again; kept, they would
    // also count against nothing and leave the work waiting for them forever.
    unfinished_.clear();
    constructed_ = 0;
}

// Children made while queueing are given the workflow through AddWork and AssignParentTo instead.
void LazyParallelWork::AssignWorkflowToChildren(const std::shared_ptr<Workflow>& /*workflow*/) {}

void LazyParallelWork::QueueAvailableWork(const std::shared_ptr<Workflow>& workflow) {
    const Lock lock(StateMutex());
    const uint64_t first = constructed_;
    std::vector<std::shared_ptr<Work>> added;
    while (constructed_ < capacity_) {
        std::shared_ptr<Work> child = ConstructNextChild();
        // Null means no child is available now; ProcessWork asks again after a later success.
        if (!child) break;
        if (AddWork(child)) added.push_back(std::move(child));
        ++constructed_;
    }
    // Nothing to wait for would leave the work, and its workflow, waiting forever.
    if (unfinished_.empty()) {
        std::shared_ptr<Work> placeholder = NoOpWork::Create();
        AddWork(placeholder);
        added.push_back(std::move(placeholder));
        ++constructed_;
    }
    for (uint64_t i = 0; i < added.size(); ++i) {
        QueueAvailableWorkFor(added[i], workflow, first + i);
    }
}

bool LazyParallelWork::IsWorkProgressValid(const std::shared_ptr<const Work>& child) const {
    return unfinished_.count(child.get()) != 0;
}

CompositeWorkState LazyParallelWork::ProcessWork(const std::shared_ptr<const Work>& child,
                                                 const WorkStatus& status) {
    if (status.result == WorkResult::Failure) {
        // One Failure ends the whole work as FatalError, keeping its data; reports from the
        // remaining children are then ignored.
        return CompositeWorkState(WorkStatus(WorkResult::FatalError, status.data));
    }
    unfinished_.erase(child.get());
    if (std::shared_ptr<Work> next = ConstructNextChild()) {
        // constructed_ does not count this child yet, so it serves as the next free index.
        if (AddWork(next)) QueueAvailableWorkFor(next, RequireWorkflow(), constructed_);
        ++constructed_;
    }
    // Empty means that no replacement came and no sibling is still outstanding.
    if (unfinished_.empty()) return CompositeWorkState(WorkStatus(WorkResult::Success));
    return CompositeWorkState();
}

}  // namespace pmx
