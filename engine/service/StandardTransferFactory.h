#pragma once

#include "engine/service/TransferFactory.h"

namespace pmx {

class TransferWorkflowFactory;

// Transfers that keep no record (StandardTransfer), with workflows from the given factory,
// which must outlive every transfer created.
class StandardTransferFactory : public TransferFactory {
public:
    explicit StandardTransferFactory(TransferWorkflowFactory& workflowFactory);

    std::shared_ptr<Transfer> CreateTransfer(const TransferParams& params,
                                             const TransferBehavior& behavior) override;

private:
    TransferWorkflowFactory& workflowFactory_;
};

}  // namespace pmx
