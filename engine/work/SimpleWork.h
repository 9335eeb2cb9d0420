#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "engine/work/Work.h"

namespace pmx {

class SimpleWorkRetryCallback;

// A leaf of a work tree: one task, run on a pool thread by a WorkflowRunner or a
// SimpleWorkRunner.
//
// Thread-safety: Execute runs on one thread at a time for a given work. Interrupt may be called
// from any thread at any time; InterruptTask must therefore be safe to call concurrently with
// ExecuteTask. Reset is called by the workflow while the work is neither queued nor running.
// Retry callbacks are held by plain reference, must outlive the work and be registered before it
// is queued.
class SimpleWork : public Work, public std::enable_shared_from_this<SimpleWork> {
public:
    // The task itself. Exceptions are caught by Execute.
    virtual WorkStatus ExecuteTask() = 0;
    // Makes a running ExecuteTask return early (with Interrupted, typically). May be called with
    // the workflow's lock held: it must not call back into the workflow or wait for the task.
    virtual void InterruptTask() = 0;

    // Clears the interrupted flag.
    void Reset() override;
    void AssignWorkflowToChildren(const std::shared_ptr<Workflow>& workflow) override;
    // Hands this work to the workflow's QueueSimpleWork; std::bad_weak_ptr when the work is not
    // owned by a shared pointer.
    void QueueAvailableWork(const std::shared_ptr<Workflow>& workflow) override;
    std::shared_ptr<Work> GetSharedFromThis() override;
    std::shared_ptr<const Work> GetSharedFromThis() const override;

    // Runs the task unless interrupted; a task that throws yields FatalError with the exception;
    // a RetryableError is retried on this thread at once while Retry() allows, calling the retry
    // callbacks before each new attempt. Never throws.
    WorkStatus Execute();
    // Sets the interrupted flag, then calls InterruptTask.
    void Interrupt();
    bool Interrupted() const { return interrupted_.load(); }
    void AddRetryCallback(SimpleWorkRetryCallback& callback);
    void RetryCallbacks(const WorkStatus& status) const;

protected:
    SimpleWork();
    explicit SimpleWork(WorkCompleteCallback& callback);

private:
    std::atomic<bool> interrupted_{false};
    std::vector<SimpleWorkRetryCallback*> retryCallbacks_;
};

}  // namespace pmx
