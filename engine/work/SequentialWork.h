#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "engine/work/CompositeWork.h"
#include "platform/ThreadSafety.h"

namespace pmx {

// Runs its children one after another, each at tree index 0. A child's Failure ends the sequence
// with Failure; otherwise the last child's result is the sequence's.
// Thread-safety and ownership as CompositeWork; add children before the sequence is queued.
class SequentialWork : public CompositeWork {
public:
    static std::shared_ptr<SequentialWork> Create(std::size_t reserve = 0);
    static std::shared_ptr<SequentialWork> Create(WorkCompleteCallback& callback,
                                                  std::size_t reserve = 0);

    explicit SequentialWork(std::size_t reserve = 0);
    SequentialWork(WorkCompleteCallback& callback, std::size_t reserve = 0);

    // Appends child and attaches it.
    void AddWorkToSequence(const std::shared_ptr<Work>& child);

    // Back to the first child; resets every child.
    void Reset() override;
    void AssignWorkflowToChildren(const std::shared_ptr<Workflow>& workflow) override;
    // Queues the first child, if any.
    void QueueAvailableWork(const std::shared_ptr<Workflow>& workflow) override;
    bool IsWorkProgressValid(const std::shared_ptr<const Work>& child) const override
        PMX_REQUIRES(StateMutex());
    CompositeWorkState ProcessWork(const std::shared_ptr<const Work>& child,
                                   const WorkStatus& status) override PMX_REQUIRES(StateMutex());

private:
    std::vector<std::shared_ptr<Work>> children_ PMX_GUARDED_BY(StateMutex());
    std::size_t position_ PMX_GUARDED_BY(StateMutex()) = 0;
};

}  // namespace pmx
