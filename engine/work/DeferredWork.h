#pragma once

#include <memory>

#include "engine/work/CompositeWork.h"
#include "platform/Mutex.h"
#include "platform/ThreadSafety.h"

namespace pmx {

// A composite whose one child is only known later: a work that runs before it assigns the child
// (AssignWork). If nothing was assigned by the time it is queued, a NoOpWork is installed so the
// deferred work succeeds at once. Its result is the child's.
//
// Thread-safety as CompositeWork; the child has a mutex of its own, so AssignWork and GetWork
// may be called from any thread. Lock order: the composite's mutex, then the child
// mutex, then the child's own locks.
class DeferredWork : public CompositeWork {
public:
    static std::shared_ptr<DeferredWork> Create();
    static std::shared_ptr<DeferredWork> Create(WorkCompleteCallback& callback);

    DeferredWork();
    explicit DeferredWork(WorkCompleteCallback& callback);

    // Installs child (a new NoOpWork when null) if no child was assigned yet, attaches it and
    // returns true; otherwise changes nothing and returns false.
    bool AssignWork(const std::shared_ptr<Work>& child);
    // The assigned child, or null.
    std::shared_ptr<Work> GetWork() const;
    // Whether a child has been assigned.
    bool CheckWork() const;

    using Work::Describe;
    // Puts "name" = "DeferredWork".
    void Describe(boost::property_tree::ptree& tree) const override;
    void Reset() override;
    void AssignWorkflowToChildren(const std::shared_ptr<Workflow>& workflow) override;
    void QueueAvailableWork(const std::shared_ptr<Workflow>& workflow) override;
    bool IsWorkProgressValid(const std::shared_ptr<const Work>& child) const override
        PMX_REQUIRES(StateMutex());
    CompositeWorkState ProcessWork(const std::shared_ptr<const Work>& child,
                                   const WorkStatus& status) override PMX_REQUIRES(StateMutex());

private:
    mutable Mutex workMutex_;
    std::shared_ptr<Work> work_ PMX_GUARDED_BY(workMutex_);
};

}  // namespace pmx
