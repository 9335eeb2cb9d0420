#pragma once

#include "engine/transfer/TransferWorkflowFactory.h"

namespace pmx {

// The work trees the service's transfers run: the download of a package and the check of
// files already on disk. Each builds the root of one generation's workflow over its work
// interface. The engine's own trees are TransferPackageWork::Create and
// VerifyTransferWork::Create (engine/works); until they are available here, hosts and tests pass
// the builders they have.
struct TransferRootBuilders {
    TransferWorkflowFactory::RootBuilder package;
    TransferWorkflowFactory::RootBuilder verification;
};

}  // namespace pmx
