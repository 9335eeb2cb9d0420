#pragma once

#include <memory>

namespace pmx {

class Work;
class Workflow;
class WorkStatus;

// Listener of a workflow that halted on a retryable error its works could not absorb; the owner
// decides whether to Retry. Called on a pool thread with no work or workflow lock held. Held by
// plain reference: it must outlive the workflow.
class WorkflowRetryableErrorCallback {
public:
    virtual ~WorkflowRetryableErrorCallback() = default;
    virtual void OnWorkflowRetryableError(const std::shared_ptr<const Workflow>& workflow,
                                          const std::shared_ptr<const Work>& work,
                                          const WorkStatus& status) = 0;
};

}  // namespace pmx
