/*
 * Wraps a single child that may be supplied while the work tree is already running. AssignWork
 * fills work_ once, under a mutex of its own, and QueueAvailableWork falls back to a NoOpWork if
 * that has not happened. The child's report then becomes this work's result.
 */
#include "engine/work/DeferredWork.h"

#include "engine/work/NoOpWork.h"
#include "platform/UniqueLock.h"

namespace pmx {

std::shared_ptr<DeferredWork> DeferredWork::Create() { return std::make_shared<DeferredWork>(); }

std::shared_ptr<DeferredWork> DeferredWork::Create(WorkCompleteCallback& callback) {
    return std::make_shared<DeferredWork>(callback);
}

DeferredWork::DeferredWork() = default;

DeferredWork::DeferredWork(WorkCompleteCallback& callback) : CompositeWork(callback) {}

bool DeferredWork::AssignWork(const std::shared_ptr<Work>& child) {
    const UniqueLock<Mutex> lock(workMutex_);
    if (work_) return false;
    work_ = child ? child : NoOpWork::Create();
    AssignParentTo(work_);
    return true;
}

std::shared_ptr<Work> DeferredWork::GetWork() const {
    const UniqueLock<Mutex> lock(workMutex_);
    return work_;
}

bool DeferredWork::CheckWork() const { return GetWork() != nullptr; }

void DeferredWork::Describe(boost::property_tree::ptree& tree) const {
    tree.put("name", "DeferredWork");
}

void DeferredWork::Reset() {
    const Lock lock(StateMutex());
    CompositeWork::Reset();
    // The child survives a reset, so a restart runs the same one and AssignWork still returns
    // false.
    if (const std::shared_ptr<Work> child = GetWork()) child->Reset();
}

void DeferredWork::AssignWorkflowToChildren(const std::shared_ptr<Workflow>& workflow) {
    if (const std::shared_ptr<Work> child = GetWork()) AssignWorkflowTo(child, workflow);
}

void DeferredWork::QueueAvailableWork(const std::shared_ptr<Workflow>& workflow) {
    const Lock lock(StateMutex());
    // Does nothing when a child is present. Otherwise the placeholder takes the slot for good, and
    // GetWork below cannot return null.
    AssignWork(nullptr);
    QueueAvailableWorkFor(GetWork(), workflow, 0);
}

bool DeferredWork::IsWorkProgressValid(const std::shared_ptr<const Work>& child) const {
    return child == GetWork();
}

CompositeWorkState DeferredWork::ProcessWork(const std::shared_ptr<const Work>& /*child*/,
                                             const WorkStatus& status) {
    // UpdateState passes on neither fatal nor retryable results, so what arrives here completes
    // this work.
    return CompositeWorkState(status);
}

}  // namespace pmx
