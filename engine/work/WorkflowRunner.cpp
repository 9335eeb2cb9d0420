/*
 * Runs one simple work and reports its status, first through the work's callbacks and then to the
 * workflow, turning anything thrown on the way into a kill.
 */
#include "engine/work/WorkflowRunner.h"

#include <exception>
#include <utility>

#include "engine/work/SimpleWork.h"
#include "engine/work/WorkExceptionData.h"
#include "engine/work/Workflow.h"

namespace pmx {

WorkflowRunner::WorkflowRunner(std::shared_ptr<SimpleWork> work, std::shared_ptr<Workflow> workflow)
    : work_(std::move(work)), workflow_(std::move(workflow)) {}

void WorkflowRunner::operator()() const {
    try {
        const WorkStatus status = work_->Execute();
        work_->CompleteCallbacks(status);
        workflow_->OnSimpleWorkComplete(work_, status);
    } catch (...) {
        const WorkStatus fatal(WorkResult::FatalError,
                               WorkExceptionData::Create(std::current_exception()));
        // A second try is needed because an exception thrown inside a handler is not caught by its
        // sibling handlers.
        try {
            workflow_->Kill(fatal);
        } catch (...) {
            // The root's listeners threw while learning the outcome; nobody is left to tell.
        }
    }
}

}  // namespace pmx
