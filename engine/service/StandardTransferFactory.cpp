/*
 * Makes a new StandardTransfer on each call, handing it the caller's params and behavior and the
 * one workflow factory this object refers to.
 */
#include "engine/service/StandardTransferFactory.h"

#include "engine/transfer/StandardTransfer.h"

namespace pmx {

StandardTransferFactory::StandardTransferFactory(TransferWorkflowFactory& workflowFactory)
    : workflowFactory_(workflowFactory) {}

std::shared_ptr<Transfer> StandardTransferFactory::CreateTransfer(
    const TransferParams& params, const TransferBehavior& behavior) {
    return std::make_shared<StandardTransfer>(params, behavior, workflowFactory_);
}

}  // namespace pmx
