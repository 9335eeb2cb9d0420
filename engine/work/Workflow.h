#pragma once

#include <memory>

#include "engine/work/WorkCompleteCallback.h"
#include "engine/work/WorkflowState.h"

namespace pmx {

class SimpleWork;
class WorkflowRetryableErrorCallback;

// Runs one work tree on a work manager's threads, with a small state machine its owner drives:
// Start, Interrupt (pause), Resume, Retry after a retryable error, Kill. Every work of the tree
// reports to it first when it completes (OnWorkComplete).
//
// Thread-safety: implementations are internally synchronised; every operation may be called from
// any thread. Lock order: a composite work's mutex may be held while the workflow's is taken,
// never the reverse.
class Workflow : public WorkCompleteCallback {
public:
    // Lets the tree put its first runnable works into the queue and starts dispatching them.
    // False when already started.
    virtual bool Start() = 0;
    // Pauses: running works are interrupted and nothing new is dispatched.
    virtual bool Interrupt() = 0;
    virtual bool Resume() = 0;
    // Continues after a halt on a retryable error.
    virtual bool Retry() = 0;
    virtual WorkflowState GetState() const = 0;
    virtual bool HasStarted() const = 0;
    virtual bool IsInterrupted() const = 0;
    virtual bool HasRetryableError() const = 0;
    virtual bool HasEnded() const = 0;
    // Stops for good, and tells the root's listeners status unless the run's outcome was already
    // announced. False when already killed. May wait while the root's listeners hear a report on
    // another thread: call it holding no lock that they take.
    virtual bool Kill(const WorkStatus& status) = 0;
    // Register before Start; the callback must outlive the workflow.
    virtual void AddRetryableErrorCallback(WorkflowRetryableErrorCallback& callback) = 0;
    // Queues a simple work that may run now (called by the tree).
    virtual void QueueSimpleWork(const std::shared_ptr<SimpleWork>& work) = 0;
    // Called by a WorkflowRunner after the work's own callbacks.
    virtual void OnSimpleWorkComplete(const std::shared_ptr<SimpleWork>& work,
                                      const WorkStatus& status) = 0;
    // Whether the caller should tell the listeners of work status. Always true for works other
    // than the root. The root's listeners are the workflow's to tell, so that they learn exactly
    // one outcome per run, never hear reports from two threads at once, and hear nothing after
    // the outcome, even when a kill races with the tree's own end: for the root, the workflow
    // tells them itself when status is news and answers false.
    virtual bool AdmitRootStatus(const Work& work, const WorkStatus& status) = 0;
};

}  // namespace pmx
