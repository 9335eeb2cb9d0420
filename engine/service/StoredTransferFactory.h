#pragma once

#include "engine/service/ManifestStore.h"
#include "engine/service/TransferFactory.h"

namespace pmx {

class DestinationClaims;
class TransferManifest;
class TransferWorkflowFactory;

// Transfers that keep their record in the store and claim their destination folders
// (StoredTransfer). The store, the workflow factory and the claims must outlive every transfer
// created.
class StoredTransferFactory : public TransferFactory {
public:
    StoredTransferFactory(ManifestStore<TransferManifest>& store,
                          TransferWorkflowFactory& workflowFactory, DestinationClaims& claims);

    std::shared_ptr<Transfer> CreateTransfer(const TransferParams& params,
                                             const TransferBehavior& behavior) override;

private:
    ManifestStore<TransferManifest>& store_;
    TransferWorkflowFactory& workflowFactory_;
    DestinationClaims& claims_;
};

}  // namespace pmx
