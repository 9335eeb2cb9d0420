#pragma once

#include <cstddef>
#include <memory>
#include <unordered_set>
#include <vector>

#include "engine/work/CompositeWork.h"
#include "platform/ThreadSafety.h"

namespace pmx {

// Runs all its children at once, child i at tree index i, and succeeds when every child has.
// A child's Failure ends the whole work as FatalError with the child's data. Without children it
// succeeds as soon as it runs, through a NoOpWork it adds for the purpose.
// Thread-safety and ownership as CompositeWork; add children before the work is queued.
class ParallelWork : public CompositeWork {
public:
    static std::shared_ptr<ParallelWork> Create(std::size_t reserve = 0);
    static std::shared_ptr<ParallelWork> Create(WorkCompleteCallback& callback,
                                                std::size_t reserve = 0);

    explicit ParallelWork(std::size_t reserve = 0);
    ParallelWork(WorkCompleteCallback& callback, std::size_t reserve = 0);

    // Sizes the child list and the unfinished set.
    void Reserve(std::size_t reserve);
    // Adds and attaches child; ignored while the child is already unfinished here.
    void AddWork(const std::shared_ptr<Work>& child);

    // Every child unfinished again, and reset.
    void Reset() override;
    void AssignWorkflowToChildren(const std::shared_ptr<Workflow>& workflow) override;
    void QueueAvailableWork(const std::shared_ptr<Workflow>& workflow) override;
    bool IsWorkProgressValid(const std::shared_ptr<const Work>& child) const override
        PMX_REQUIRES(StateMutex());
    CompositeWorkState ProcessWork(const std::shared_ptr<const Work>& child,
                                   const WorkStatus& status) override PMX_REQUIRES(StateMutex());

private:
    std::vector<std::shared_ptr<Work>> children_ PMX_GUARDED_BY(StateMutex());
    std::unordered_set<const Work*> unfinished_ PMX_GUARDED_BY(StateMutex());
};

}  // namespace pmx
