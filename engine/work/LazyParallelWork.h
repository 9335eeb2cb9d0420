#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>

#include "engine/work/CompositeWork.h"
#include "platform/ThreadSafety.h"

namespace pmx {

// Runs children made on demand by ConstructNextChild, at most `capacity` unfinished at a time,
// each at tree index = its construction number; succeeds when the generator is exhausted and
// every child has succeeded. A child's Failure ends the whole work as FatalError with the child's
// data. When the generator gives nothing at all the work succeeds as soon as it runs, through a
// NoOpWork it adds for the purpose.
//
// Ownership: only unfinished children are held, so a long run does not keep finished works alive.
// Thread-safety as CompositeWork.
class LazyParallelWork : public CompositeWork {
public:
    // Throws std::invalid_argument for capacity 0.
    explicit LazyParallelWork(uint64_t capacity);
    LazyParallelWork(WorkCompleteCallback& callback, uint64_t capacity);

    // The next child, or null when there are no more.
    virtual std::shared_ptr<Work> ConstructNextChild() PMX_REQUIRES(StateMutex()) = 0;

    // Sets the capacity; std::invalid_argument for 0.
    void Reserve(uint64_t capacity);
    // Adds child to the unfinished set and attaches it if it was not there; returns whether it
    // was new.
    bool AddWork(const std::shared_ptr<Work>& child);
    uint64_t Capacity() const;

    // Starts over: forgets the unfinished children and restarts the construction count. A
    // generator that keeps a position of its own must restart it too.
    void Reset() override;
    // Nothing to do: children get the workflow when they are attached.
    void AssignWorkflowToChildren(const std::shared_ptr<Workflow>& workflow) override;
    void QueueAvailableWork(const std::shared_ptr<Workflow>& workflow) override;
    bool IsWorkProgressValid(const std::shared_ptr<const Work>& child) const override
        PMX_REQUIRES(StateMutex());
    CompositeWorkState ProcessWork(const std::shared_ptr<const Work>& child,
                                   const WorkStatus& status) override PMX_REQUIRES(StateMutex());

private:
    std::unordered_map<const Work*, std::shared_ptr<Work>> unfinished_ PMX_GUARDED_BY(StateMutex());
    uint64_t capacity_ PMX_GUARDED_BY(StateMutex()) = 0;
    uint64_t constructed_ PMX_GUARDED_BY(StateMutex()) = 0;
};

}  // namespace pmx
