/*
 * Runs one task in a loop on the calling thread until it gives a final status, is interrupted or
 * has no retries left. Interrupt reaches the loop through an atomic flag and the task through
 * InterruptTask; Reset must clear the flag before the work can run again.
 */
#include "engine/work/SimpleWork.h"

#include <exception>

#include "engine/work/SimpleWorkRetryCallback.h"
#include "engine/work/WorkExceptionData.h"
#include "engine/work/Workflow.h"

namespace pmx {
namespace {

// Call only from a catch handler, since std::current_exception is null elsewhere.
WorkStatus CurrentExceptionStatus() {
    return WorkStatus(WorkResult::FatalError, WorkExceptionData::Create(std::current_exception()));
}

}  // namespace

SimpleWork::SimpleWork() = default;

SimpleWork::SimpleWork(WorkCompleteCallback& callback) : Work(callback) {}

void SimpleWork::Reset() { interrupted_.store(false); }

void SimpleWork::AssignWorkflowToChildren(const std::shared_ptr<Workflow>& /*workflow*/) {}

void SimpleWork::QueueAvailableWork(const std::shared_ptr<Workflow>& workflow) {
    workflow->QueueSimpleWork(shared_from_this());
}

std::shared_ptr<Work> SimpleWork::GetSharedFromThis() { return shared_from_this(); }

std::shared_ptr<const Work> SimpleWork::GetSharedFromThis() const { return shared_from_this(); }

WorkStatus SimpleWork::Execute() {
    for (;;) {
        // Tested before each attempt, so an interrupt that lands between two attempts stops the
        // next one.
        if (interrupted_.load()) return WorkStatus(WorkResult::Interrupted);
        WorkStatus status(WorkResult::FatalError);
        try {
            status = ExecuteTask();
        } catch (...) {
            return CurrentExceptionStatus();
        }
        // Only Retry decides this flag, whatever the task set. Listeners see it true; a returned
        // status has it false.
        status.retry = false;
        if (status.result != WorkResult::RetryableError) return status;
        try {
            status.retry = Retry();
            if (!status.retry) return status;
            RetryCallbacks(status);
        } catch (...) {
            return CurrentExceptionStatus();
        }
    }
}

void SimpleWork::Interrupt() {
    // The flag goes first: if no task is running yet, InterruptTask may have nothing to stop, and
    // the flag keeps the next attempt from starting.
    interrupted_.store(true);
    InterruptTask();
}

void SimpleWork::AddRetryCallback(SimpleWorkRetryCallback& callback) {
    retryCallbacks_.push_back(&callback);
}

void SimpleWork::RetryCallbacks(const WorkStatus& status) const {
    const std::shared_ptr<const SimpleWork> self = shared_from_this();
    for (SimpleWorkRetryCallback* callback : retryCallbacks_) {
        callback->OnSimpleWorkRetry(self, status);
    }
}

}  // namespace pmx
