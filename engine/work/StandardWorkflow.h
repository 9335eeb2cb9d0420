#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <thread>
#include <unordered_set>
#include <vector>

#include "engine/work/Workflow.h"
#include "platform/Mutex.h"
#include "platform/ThreadSafety.h"
#include "platform/UniqueLock.h"

namespace pmx {

class Work;
class WorkManager;

// The workflow of the engine: a priority queue of ready simple works, of which at most
// maximumRunning run at once on the work manager, earliest in depth-first tree order first.
// Simple works that were interrupted or hit a retryable error are queued again and run after
// Resume or Retry. A fatal result anywhere, or the root's end, ends the workflow.
//
// Ownership: holds the root (and through it the whole tree) strongly; the tree holds the
// workflow weakly. Jobs posted to the manager hold the workflow until they have run. The work
// manager and the retryable-error callbacks are not owned and must outlive the workflow.
//
// Thread-safety: internally synchronised by one recursive mutex. The mutex is never held while a
// work runs, while the tree queues works at Start, or while listeners are called. Lock order:
// composite works before the workflow.
//
// Outcome: the root's listeners hear exactly one final status per run: the tree's own (its
// Success, Failure or FatalError) or the one given to Kill, whichever comes first. After that,
// reports of the root no longer reach them. The workflow tells the root's listeners itself, one
// report at a time: a report made while they are hearing another waits for it, and one made by
// a listener (a Kill, typically) is told once that listener has returned.
class StandardWorkflow : public Workflow, public std::enable_shared_from_this<StandardWorkflow> {
public:
    // Hands the workflow to the whole tree. Nothing runs until Start. maximumRunning 0 runs
    // nothing.
    static std::shared_ptr<Workflow> Create(const std::shared_ptr<Work>& root, WorkManager& manager,
                                            uint64_t maximumRunning);

    StandardWorkflow(const StandardWorkflow&) = delete;
    StandardWorkflow& operator=(const StandardWorkflow&) = delete;
    ~StandardWorkflow() override;

    // Ends the workflow on a fatal result or the root's end; halts it on a retryable error that
    // was not retried, then tells the retryable-error callbacks. Ignored before Start and after
    // the end.
    void OnWorkComplete(const std::shared_ptr<const Work>& work, const WorkStatus& status) override;
    bool Start() override;
    // Running -> Interrupted, Halted -> InterruptedHalted; interrupts the running works.
    bool Interrupt() override;
    // Interrupted -> Running, InterruptedHalted -> Halted.
    bool Resume() override;
    // Halted -> Running, InterruptedHalted -> Interrupted.
    bool Retry() override;
    WorkflowState GetState() const override;
    bool HasStarted() const override;
    bool IsInterrupted() const override;
    bool HasRetryableError() const override;
    bool HasEnded() const override;
    // Interrupts, then Killed from any state but Killed. Tells no listener.
    bool Kill();
    // Kill(), then tells the root's listeners status unless the run's outcome was announced
    // already. While they hear a report on another thread, waits until they have: call it
    // holding no lock that the root's listeners take.
    bool Kill(const WorkStatus& status) override;
    void AddRetryableErrorCallback(WorkflowRetryableErrorCallback& callback) override;
    // Resets the work and queues it; ignored once the workflow has ended or was killed, and for a
    // work already queued. A work queued again while its previous run is still finishing is held
    // back, untouched, until it has.
    void QueueSimpleWork(const std::shared_ptr<SimpleWork>& work) override;
    void OnSimpleWorkComplete(const std::shared_ptr<SimpleWork>& work,
                              const WorkStatus& status) override;
    // For the root, tells its listeners status itself (see Outcome above) and returns false.
    bool AdmitRootStatus(const Work& work, const WorkStatus& status) override;

private:
    using Lock = UniqueLock<RecursiveMutex>;

    StandardWorkflow(std::shared_ptr<Work> root, WorkManager& manager, uint64_t maximumRunning);

    // Tells the root's listeners status if it is news: a pause or retry while the run is not
    // over, or the run's first outcome (the tree's or, with killOutcome, a kill's).
    void TellRoot(const WorkStatus& status, bool killOutcome);

    bool AdmitToRoot(const WorkStatus& status, bool killOutcome) PMX_REQUIRES(mutex_);
    bool IsOver() const PMX_REQUIRES(mutex_);
    void Push(const std::shared_ptr<SimpleWork>& work) PMX_REQUIRES(mutex_);
    void Pump() PMX_REQUIRES(mutex_);
    void InterruptRunning() PMX_REQUIRES(mutex_);

    mutable RecursiveMutex mutex_;
    // Constant after construction.
    const std::shared_ptr<Work> root_;
    WorkManager& manager_;
    const uint64_t maximumRunning_;

    // A binary heap whose top is the work with the smallest tree sequence.
    std::vector<std::shared_ptr<SimpleWork>> queue_ PMX_GUARDED_BY(mutex_);
    // The works in queue_.
    std::unordered_set<const SimpleWork*> queued_ PMX_GUARDED_BY(mutex_);
    std::unordered_set<std::shared_ptr<SimpleWork>> running_ PMX_GUARDED_BY(mutex_);
    WorkflowState state_ PMX_GUARDED_BY(mutex_) = WorkflowState::NotStarted;
    std::vector<WorkflowRetryableErrorCallback*> retryableErrorCallbacks_ PMX_GUARDED_BY(mutex_);
    bool startCalled_ PMX_GUARDED_BY(mutex_) = false;
    // Running works that were queued again before their runner finished.
    std::unordered_set<const SimpleWork*> requeueWhenDone_ PMX_GUARDED_BY(mutex_);
    bool outcomeAnnounced_ PMX_GUARDED_BY(mutex_) = false;
    // The thread telling the root's listeners, if any, and what it has still to tell them.
    std::thread::id rootTeller_ PMX_GUARDED_BY(mutex_);
    std::deque<WorkStatus> rootPending_ PMX_GUARDED_BY(mutex_);
    std::condition_variable_any rootTold_;
};

}  // namespace pmx
