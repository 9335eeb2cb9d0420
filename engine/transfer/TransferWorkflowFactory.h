#pragma once

#include <functional>
#include <memory>

namespace pmx {

class TransferWorkInterface;
class Work;
class Workflow;

// Builds the workflow of one generation of a transfer over its work interface: a root work run
// by the transfer work manager, at most workflowConcurrency simple works at a time.
//
// The root comes from a RootBuilder: the package and verification trees are built by the works
// of their own subsystem and plugged in by whoever assembles the engine (tests plug in trees of
// their own). Stateless apart from the builder; safe to share between transfers and threads as
// far as the builder is.
class TransferWorkflowFactory {
public:
    using RootBuilder =
        std::function<std::shared_ptr<Work>(const std::shared_ptr<TransferWorkInterface>&)>;

    virtual ~TransferWorkflowFactory();
    TransferWorkflowFactory(const TransferWorkflowFactory&) = delete;
    TransferWorkflowFactory& operator=(const TransferWorkflowFactory&) = delete;

    // A new workflow, not started. The root attaches the interface's OnWorkComplete itself.
    virtual std::shared_ptr<Workflow> CreateWorkflow(
        const std::shared_ptr<TransferWorkInterface>& workInterface);

protected:
    explicit TransferWorkflowFactory(RootBuilder root);

private:
    const RootBuilder root_;
};

}  // namespace pmx
