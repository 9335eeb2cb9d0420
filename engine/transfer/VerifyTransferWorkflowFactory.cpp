/*
 * Passes the given root builder on to the base factory unchanged.
 */
#include "engine/transfer/VerifyTransferWorkflowFactory.h"

#include <utility>

namespace pmx {

VerifyTransferWorkflowFactory::VerifyTransferWorkflowFactory(RootBuilder root)
    : TransferWorkflowFactory(std::move(root)) {}

}  // namespace pmx
