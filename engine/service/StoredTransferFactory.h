#pragma once

#include "engine/service/ManifestStore.h"
#include "engine/service/TransferFactory.h"

namespace pmx {

class TransferManifest;
class TransferWorkflowFactory;

// Transfers that keep their record in the store (StoredTransfer). The store and the workflow
// factory must outlive every transfer created.
class StoredTransferFactory : public TransferFactory {
public:
    StoredTransferFactory(ManifestStore<TransferManifest>& store,
                          TransferWorkflowFactory& workflowFactory);

    std::shared_ptr<Transfer> CreateTransfer(const TransferParams& params,
                                             const TransferBehavior& behavior) override;

private:
    ManifestStore<TransferManifest>& store_;
    TransferWorkflowFactory& workflowFactory_;
};

}  // namespace pmx
