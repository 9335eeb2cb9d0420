/*
 * Hands the root builder to the base factory, adding no behavior.
 */
#include "engine/transfer/TransferPackageWorkflowFactory.h"

#include <utility>

namespace pmx {

TransferPackageWorkflowFactory::TransferPackageWorkflowFactory(RootBuilder root)
    : TransferWorkflowFactory(std::move(root)) {}

}  // namespace pmx
