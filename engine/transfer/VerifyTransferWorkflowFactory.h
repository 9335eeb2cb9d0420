#pragma once

#include "engine/transfer/TransferWorkflowFactory.h"

namespace pmx {

// The workflow factory of a transfer that checks files already present against the package:
// acquisition, initialization, then verification. The root comes from the given builder.
class VerifyTransferWorkflowFactory : public TransferWorkflowFactory {
public:
    explicit VerifyTransferWorkflowFactory(RootBuilder root);
};

}  // namespace pmx
