/*
 * Turns a work interface into a workflow: the stored builder makes the root work, and
 * StandardWorkflow is created over it with the work manager and concurrency limit taken from the
 * transfer's behavior.
 */
#include "engine/transfer/TransferWorkflowFactory.h"

#include <utility>

#include "engine/transfer/TransferWorkInterface.h"
#include "engine/work/StandardWorkflow.h"

namespace pmx {

TransferWorkflowFactory::TransferWorkflowFactory(RootBuilder root) : root_(std::move(root)) {}

TransferWorkflowFactory::~TransferWorkflowFactory() = default;

std::shared_ptr<Workflow> TransferWorkflowFactory::CreateWorkflow(
    const std::shared_ptr<TransferWorkInterface>& workInterface) {
    const TransferBehavior& behavior = workInterface->Behavior();
    return StandardWorkflow::Create(root_(workInterface), behavior.transferWorkManager,
                                    behavior.config.workflowConcurrency);
}

}  // namespace pmx
