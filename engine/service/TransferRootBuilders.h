#pragma once

#include "engine/transfer/TransferWorkflowFactory.h"

namespace pmx {

// The work trees the service's transfers run: the download of a package and the check of
// files already on disk. Each builds the root of one generation's workflow over its work
// interface. Hosts take the engine's own trees; tests may pass small trees of their own.
struct TransferRootBuilders {
    // TransferPackageWork and VerifyTransferWork.
    static TransferRootBuilders Production();

    TransferWorkflowFactory::RootBuilder package;
    TransferWorkflowFactory::RootBuilder verification;
};

}  // namespace pmx
