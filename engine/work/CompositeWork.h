#pragma once

#include <cstdint>
#include <memory>

#include "engine/work/CompositeWorkState.h"
#include "engine/work/Work.h"
#include "engine/work/WorkCompleteCallback.h"
#include "platform/Mutex.h"
#include "platform/ThreadSafety.h"
#include "platform/UniqueLock.h"

namespace pmx {

// An inner node of a work tree: owns its children, queues the ones that may run into the
// workflow, and folds their results into its own. Each kind decides with IsWorkProgressValid and
// ProcessWork; this base handles everything common: invalid reports, fatal children, completion
// and restarts after a retryable error.
//
// Ownership: the composite holds its children strongly and is their parent (held weakly by
// them). It must itself be owned by a shared pointer before children are attached
// (std::bad_weak_ptr otherwise).
//
// Thread-safety: the recursive mutex serialises OnWorkComplete and guards the state (and each
// kind's fields); children report on pool threads in any order. Lock order: a composite's mutex is
// taken before its children's and before the workflow's (ProcessWork queues children while holding
// it), never the reverse. Complete callbacks are always made after the mutex has been released.
// Once completed, a composite ignores every report until it is reset.
class CompositeWork : public Work,
                      public WorkCompleteCallback,
                      public std::enable_shared_from_this<CompositeWork> {
public:
    // Back to the default state (not completed). Each kind also resets its own fields.
    void Reset() override;
    std::shared_ptr<Work> GetSharedFromThis() override;
    std::shared_ptr<const Work> GetSharedFromThis() const override;

    // Makes this work the child's parent and hands the child this work's workflow, if it has one
    // already (so children added after the tree was given to a workflow get it too).
    virtual void AssignParentTo(const std::shared_ptr<Work>& child);
    // A child finished: validates the report, folds it into the state, then completes or
    // restarts this work as the new state says.
    void OnWorkComplete(const std::shared_ptr<const Work>& child,
                        const WorkStatus& status) override;
    // Whether a report from child is expected now.
    virtual bool IsWorkProgressValid(const std::shared_ptr<const Work>& child) const
        PMX_REQUIRES(StateMutex()) = 0;
    // Folds a child's Success or Failure into a new state; may queue further children.
    virtual CompositeWorkState ProcessWork(const std::shared_ptr<const Work>& child,
                                           const WorkStatus& status) PMX_REQUIRES(StateMutex()) = 0;
    // Reset, then queue the first available children again (std::bad_weak_ptr when the workflow
    // no longer exists).
    virtual void Restart() PMX_REQUIRES(StateMutex());

    bool IsCompleted() const;
    void AssignWorkflowTo(const std::shared_ptr<Work>& child,
                          const std::shared_ptr<Workflow>& workflow);
    // Places the child at this work's tree sequence followed by index, then lets it queue its
    // available works.
    void QueueAvailableWorkFor(const std::shared_ptr<Work>& child,
                               const std::shared_ptr<Workflow>& workflow, uint64_t index);

protected:
    using Lock = UniqueLock<RecursiveMutex>;

    CompositeWork();
    explicit CompositeWork(WorkCompleteCallback& callback);

    // Guards the state and each kind's own fields: `const Lock lock(StateMutex());`.
    RecursiveMutex& StateMutex() const PMX_RETURN_CAPABILITY(mutex_) { return mutex_; }
    const CompositeWorkState& State() const PMX_REQUIRES(mutex_) { return state_; }
    // The workflow, or std::bad_weak_ptr when it no longer exists.
    std::shared_ptr<Workflow> RequireWorkflow() const;

    // The steps of OnWorkComplete.
    void UpdateState(const std::shared_ptr<const Work>& child, const WorkStatus& status)
        PMX_REQUIRES(mutex_);
    // Releases the mutex and announces the state's status (Success without its data).
    void OnComplete(Lock& lock) PMX_REQUIRES(mutex_);
    // Asks Retry; when no retry is left, announces the RetryableError without the mutex. In both
    // cases restarts.
    void OnRetryableError(Lock& lock) PMX_REQUIRES(mutex_);

private:
    mutable RecursiveMutex mutex_;
    CompositeWorkState state_ PMX_GUARDED_BY(mutex_);
};

}  // namespace pmx
