/*
 * Schedules the simple works of a tree, at most maximumRunning_ at once, in tree order. Works
 * enter queue_ through QueueSimpleWork, Pump moves them to running_ and hands them to the manager,
 * and OnSimpleWorkComplete takes them out and pumps again. OnWorkComplete turns the tree's reports
 * into state changes, and TellRoot announces the root's own statuses one at a time. mutex_ guards
 * the shared state; it must be re-entrant, since Kill calls Interrupt while holding it.
 */
#include "engine/work/StandardWorkflow.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "engine/work/SimpleWork.h"
#include "engine/work/WorkManager.h"
#include "engine/work/WorkflowRetryableErrorCallback.h"
#include "engine/work/WorkflowRunner.h"

namespace pmx {
namespace {

// Heap order: the work earliest in depth-first tree order is on top.
bool RunsLater(const std::shared_ptr<SimpleWork>& a, const std::shared_ptr<SimpleWork>& b) {
    // The standard heap keeps its greatest element on top, so the operands are swapped to bring up
    // the smallest.
    return *b < *a;
}

bool IsPauseOrRetry(WorkResult result) {
    return result == WorkResult::Interrupted || result == WorkResult::RetryableError;
}

}  // namespace

std::shared_ptr<Workflow> StandardWorkflow::Create(const std::shared_ptr<Work>& root,
                                                   WorkManager& manager, uint64_t maximumRunning) {
    std::shared_ptr<StandardWorkflow> workflow(new StandardWorkflow(root, manager, maximumRunning));
    // Done after construction because the root is given a shared pointer to the workflow, which a
    // constructor does not have yet.
    root->AssignWorkflow(workflow);
    return workflow;
}

StandardWorkflow::StandardWorkflow(std::shared_ptr<Work> root, WorkManager& manager,
                                   uint64_t maximumRunning)
    : root_(std::move(root)), manager_(manager), maximumRunning_(maximumRunning) {}

StandardWorkflow::~StandardWorkflow() = default;

void StandardWorkflow::OnWorkComplete(const std::shared_ptr<const Work>& work,
                                      const WorkStatus& status) {
    Lock lock(mutex_);
    if (state_ == WorkflowState::NotStarted || IsOver()) return;
    const bool isRoot = work.get() == root_.get();
    // A FatalError ends the run from anywhere in the tree; other final results do so only when
    // they come from the root.
    if (status.result == WorkResult::FatalError || (isRoot && !IsPauseOrRetry(status.result))) {
        InterruptRunning();
        state_ = WorkflowState::Ended;
        return;
    }
    // A status with retry set is already being retried automatically, and a halted workflow has
    // announced its error, so neither halts or calls listeners again.
    if (status.result != WorkResult::RetryableError || status.retry ||
        state_ == WorkflowState::Halted || state_ == WorkflowState::InterruptedHalted) {
        return;
    }
    InterruptRunning();
    state_ =
        state_ == WorkflowState::Running ? WorkflowState::Halted : WorkflowState::InterruptedHalted;
    // Listeners are called from a copy with the lock released, so they do not block other threads
    // and a callback added meanwhile cannot disturb the loop.
    const std::vector<WorkflowRetryableErrorCallback*> callbacks = retryableErrorCallbacks_;
    lock.unlock();
    const std::shared_ptr<const Workflow> self = shared_from_this();
    for (WorkflowRetryableErrorCallback* callback : callbacks) {
        callback->OnWorkflowRetryableError(self, work, status);
    }
}

bool StandardWorkflow::Start() {
    {
        const Lock lock(mutex_);
        // startCalled_ covers the gap in which the tree is being queued but state_ is still
        // NotStarted; a second Start then returns false.
        if (state_ != WorkflowState::NotStarted || startCalled_) return false;
        startCalled_ = true;
    }
    // Queueing takes the tree's locks, which come before ours.
    root_->QueueAvailableWork(shared_from_this());
    const Lock lock(mutex_);
    // Kill may have come in while the lock was free, and its state must stand. Until this point
    // Pump starts nothing, so the first work is chosen from everything queued so far.
    if (state_ == WorkflowState::NotStarted) {
        state_ = WorkflowState::Running;
        Pump();
    }
    return true;
}

// Interruption and halting are independent: Resume lifts the one, Retry the other, and works start
// only when both are gone. For example, InterruptedHalted goes through Retry to Interrupted, then
// through Resume to Running.
bool StandardWorkflow::Interrupt() {
    const Lock lock(mutex_);
    if (state_ == WorkflowState::Running) {
        state_ = WorkflowState::Interrupted;
    } else if (state_ == WorkflowState::Halted) {
        state_ = WorkflowState::InterruptedHalted;
    } else {
        return false;
    }
    InterruptRunning();
    return true;
}

bool StandardWorkflow::Resume() {
    const Lock lock(mutex_);
    if (state_ == WorkflowState::Interrupted) {
        state_ = WorkflowState::Running;
    } else if (state_ == WorkflowState::InterruptedHalted) {
        state_ = WorkflowState::Halted;
    } else {
        return false;
    }
    // Starts nothing if the workflow is still halted.
    Pump();
    return true;
}

bool StandardWorkflow::Retry() {
    const Lock lock(mutex_);
    if (state_ == WorkflowState::Halted) {
        state_ = WorkflowState::Running;
    } else if (state_ == WorkflowState::InterruptedHalted) {
        state_ = WorkflowState::Interrupted;
    } else {
        return false;
    }
    Pump();
    return true;
}

WorkflowState StandardWorkflow::GetState() const {
    const Lock lock(mutex_);
    return state_;
}

bool StandardWorkflow::HasStarted() const { return GetState() != WorkflowState::NotStarted; }

bool StandardWorkflow::IsInterrupted() const {
    const WorkflowState state = GetState();
    return state == WorkflowState::Interrupted || state == WorkflowState::InterruptedHalted;
}

bool StandardWorkflow::HasRetryableError() const {
    const WorkflowState state = GetState();
    return state == WorkflowState::Halted || state == WorkflowState::InterruptedHalted;
}

bool StandardWorkflow::HasEnded() const {
    const WorkflowState state = GetState();
    return state == WorkflowState::Ended || state == WorkflowState::Killed;
}

bool StandardWorkflow::Kill() {
    const Lock lock(mutex_);
    if (state_ == WorkflowState::Killed) return false;
    // Must precede the change to Killed, because Interrupt acts only on Running and Halted. In the
    // two interrupted states the running works were told already. An ended workflow can still be
    // killed.
    Interrupt();
    state_ = WorkflowState::Killed;
    return true;
}

bool StandardWorkflow::Kill(const WorkStatus& status) {
    if (!Kill()) return false;
    // The lock is free again here, as TellRoot needs. Passing true makes the status count as the
    // outcome even if it is Interrupted or RetryableError.
    TellRoot(status, true);
    return true;
}

void StandardWorkflow::AddRetryableErrorCallback(WorkflowRetryableErrorCallback& callback) {
    const Lock lock(mutex_);
    retryableErrorCallbacks_.push_back(&callback);
}

void StandardWorkflow::QueueSimpleWork(const std::shared_ptr<SimpleWork>& work) {
    const Lock lock(mutex_);
    if (IsOver()) return;
    // Resetting a running work would refill the retry budget its task is spending and undo an
    // interrupt, and posting it could run it on two threads at once: its runner resets and
    // queues it when done.
    if (running_.count(work) != 0) {
        requeueWhenDone_.insert(work.get());
        return;
    }
    // A work that is already waiting keeps its single place in the queue.
    if (queued_.count(work.get()) != 0) return;
    work->Reset();
    Push(work);
}

void StandardWorkflow::OnSimpleWorkComplete(const std::shared_ptr<SimpleWork>& work,
                                            const WorkStatus& status) {
    const Lock lock(mutex_);
    running_.erase(work);
    // The mark is erased even when the run is over, so it cannot outlive this completion.
    const bool heldBack = requeueWhenDone_.erase(work.get()) != 0;
    // Interrupted and RetryableError works go back to the queue and wait there until Resume or
    // Retry lets Pump start them. Resetting is possible now because the task has returned.
    if (!IsOver() && (heldBack || IsPauseOrRetry(status.result))) {
        work->Reset();
        Push(work);
    }
    Pump();
}

bool StandardWorkflow::AdmitRootStatus(const Work& work, const WorkStatus& status) {
    // False means that TellRoot has taken charge of the root's status, either announcing it or
    // dropping it.
    if (&work != root_.get()) return true;
    TellRoot(status, false);
    return false;
}

// One thread at a time is the teller; it empties rootPending_ while others wait. Enter without
// mutex_ held, or the unlock before the listeners would not really free it.
void StandardWorkflow::TellRoot(const WorkStatus& status, bool killOutcome) {
    Lock lock(mutex_);
    const std::thread::id self = std::this_thread::get_id();
    // Waiting here, not in a listener, keeps the listeners from hearing two reports at once.
    if (rootTeller_ != self) {
        while (rootTeller_ != std::thread::id()) rootTold_.wait(lock.Native());
    }
    // Judged after the wait, so an outcome announced by the previous teller is taken into account.
    if (!AdmitToRoot(status, killOutcome)) return;
    rootPending_.push_back(status);
    // Told by this thread's outer call once the listener that got here returns.
    if (rootTeller_ == self) return;
    rootTeller_ = self;
    std::exception_ptr failure;
    while (!rootPending_.empty()) {
        // Copied and removed before unlocking, because a listener may append to the deque through
        // a nested call.
        const WorkStatus next = rootPending_.front();
        rootPending_.pop_front();
        lock.unlock();
        try {
            root_->NotifyCompleteCallbacks(next);
        } catch (...) {
            // The outcome queued behind a throwing listener must still be told.
            if (!failure) failure = std::current_exception();
        }
        lock.lock();
    }
    // The role is given up before the rethrow; otherwise the waiting threads would never get their
    // turn.
    rootTeller_ = std::thread::id();
    rootTold_.notify_all();
    lock.unlock();
    if (failure) std::rethrow_exception(failure);
}

bool StandardWorkflow::AdmitToRoot(const WorkStatus& status, bool killOutcome) {
    // Pauses and retries may be told repeatedly, but one outcome closes the matter: after a
    // Success, a later kill status is dropped.
    if (outcomeAnnounced_) return false;
    // Once the run is over, only its outcome is news, not a late pause or retry.
    if (!killOutcome && IsPauseOrRetry(status.result)) return !IsOver();
    outcomeAnnounced_ = true;
    return true;
}

bool StandardWorkflow::IsOver() const {
    return state_ == WorkflowState::Ended || state_ == WorkflowState::Killed;
}

void StandardWorkflow::Push(const std::shared_ptr<SimpleWork>& work) {
    // queued_ mirrors the heap, which has no quick lookup of its own; both must change together.
    if (!queued_.insert(work.get()).second) return;
    queue_.push_back(work);
    std::push_heap(queue_.begin(), queue_.end(), RunsLater);
}

// Call with mutex_ held. With a maximum of 2, one work running and three queued, it starts one and
// stops.
void StandardWorkflow::Pump() {
    while (state_ == WorkflowState::Running && running_.size() < maximumRunning_ &&
           !queue_.empty()) {
        std::pop_heap(queue_.begin(), queue_.end(), RunsLater);
        std::shared_ptr<SimpleWork> work = std::move(queue_.back());
        queue_.pop_back();
        queued_.erase(work.get());
        // running_ takes its copy before the pointer is moved into the runner below.
        running_.insert(work);
        manager_.StartWorkflowRunner(WorkflowRunner(std::move(work), shared_from_this()));
    }
}

void StandardWorkflow::InterruptRunning() {
    // The works stay in running_ and keep their slots until OnSimpleWorkComplete reports them.
    for (const std::shared_ptr<SimpleWork>& work : running_) work->Interrupt();
}

}  // namespace pmx
