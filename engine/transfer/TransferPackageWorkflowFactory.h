#pragma once

#include "engine/transfer/TransferWorkflowFactory.h"

namespace pmx {

// The workflow factory of a transfer that downloads a package: acquisition, initialization, then
// the file tree. The root comes from the given builder.
class TransferPackageWorkflowFactory : public TransferWorkflowFactory {
public:
    explicit TransferPackageWorkflowFactory(RootBuilder root);
};

}  // namespace pmx
