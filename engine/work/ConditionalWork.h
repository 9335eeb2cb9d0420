#pragma once

#include <memory>

#include "engine/work/CompositeWork.h"
#include "platform/ThreadSafety.h"

namespace pmx {

// Runs its condition, then the then-branch if the condition succeeded or the else-branch if it
// ended with Failure, each at tree index 0; the branch's result is the work's. All three children
// must be set before the work is queued.
// Thread-safety and ownership as CompositeWork.
class ConditionalWork : public CompositeWork {
public:
    static std::shared_ptr<ConditionalWork> Create();
    static std::shared_ptr<ConditionalWork> Create(WorkCompleteCallback& callback);

    ConditionalWork();
    explicit ConditionalWork(WorkCompleteCallback& callback);

    // Each slot takes its first child only; later calls for the same slot are ignored. Setting
    // the condition also makes it the current child.
    void SetIfConditionWork(const std::shared_ptr<Work>& condition);
    void SetThenStatementWork(const std::shared_ptr<Work>& thenBranch);
    void SetElseStatementWork(const std::shared_ptr<Work>& elseBranch);

    // The condition becomes current again; resets every child that is set.
    void Reset() override;
    void AssignWorkflowToChildren(const std::shared_ptr<Workflow>& workflow) override;
    // Queues the condition; std::logic_error when a child is missing.
    void QueueAvailableWork(const std::shared_ptr<Workflow>& workflow) override;
    bool IsWorkProgressValid(const std::shared_ptr<const Work>& child) const override
        PMX_REQUIRES(StateMutex());
    CompositeWorkState ProcessWork(const std::shared_ptr<const Work>& child,
                                   const WorkStatus& status) override PMX_REQUIRES(StateMutex());

private:
    void SetSlot(std::shared_ptr<Work>& slot, const std::shared_ptr<Work>& child);

    std::shared_ptr<Work> condition_ PMX_GUARDED_BY(StateMutex());
    std::shared_ptr<Work> then_ PMX_GUARDED_BY(StateMutex());
    std::shared_ptr<Work> else_ PMX_GUARDED_BY(StateMutex());
    std::shared_ptr<Work> current_ PMX_GUARDED_BY(StateMutex());
};

}  // namespace pmx
