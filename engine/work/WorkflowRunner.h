#pragma once

#include <memory>

namespace pmx {

class SimpleWork;
class Workflow;

// The job that runs one simple work of a workflow: Execute, CompleteCallbacks (the workflow, the
// work's listeners, then its parent, which may queue further works), then the workflow's
// OnSimpleWorkComplete. If any step throws, the workflow is killed with a FatalError carrying
// the exception. Holds the work and the workflow strongly until the job has run. Copyable.
class WorkflowRunner {
public:
    WorkflowRunner(std::shared_ptr<SimpleWork> work, std::shared_ptr<Workflow> workflow);

    // Never throws.
    void operator()() const;

    const std::shared_ptr<SimpleWork>& GetWork() const { return work_; }
    const std::shared_ptr<Workflow>& GetWorkflow() const { return workflow_; }

private:
    std::shared_ptr<SimpleWork> work_;
    std::shared_ptr<Workflow> workflow_;
};

}  // namespace pmx
