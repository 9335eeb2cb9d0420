/*
 * Builds a StoredTransfer for each request, handing it the store, workflow factory and claims
 * given at construction. Only references are kept, so all transfers from one factory share the
 * same records and the same view of claimed folders.
 */
#include "engine/service/StoredTransferFactory.h"

#include "engine/service/StoredTransfer.h"

namespace pmx {

StoredTransferFactory::StoredTransferFactory(ManifestStore<TransferManifest>& store,
                                             TransferWorkflowFactory& workflowFactory,
                                             DestinationClaims& claims)
    : store_(store), workflowFactory_(workflowFactory), claims_(claims) {}

std::shared_ptr<Transfer> StoredTransferFactory::CreateTransfer(const TransferParams& params,
                                                                const TransferBehavior& behavior) {
    return std::make_shared<StoredTransfer>(params, behavior, workflowFactory_, store_, claims_);
}

}  // namespace pmx
