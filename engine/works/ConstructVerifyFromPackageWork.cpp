/*
 * Does for a verification what ConstructTransferFromPackageWork does for a download: it creates a
 * LazyParallelVerifyMultipleFilesWork for the transfer and places it in the deferred work.
 * Building, assigning and error handling go through the shared AssignDeferred, so both kinds
 * report failures in the same way.
 */
#include "engine/works/ConstructVerifyFromPackageWork.h"

#include <utility>

#include <boost/property_tree/ptree.hpp>

#include "engine/analytics/WorkLogManager.h"
#include "engine/transfer/TransferWorkInterface.h"
#include "engine/work/DeferredWork.h"
#include "engine/works/ConstructTransferFromPackageWork.h"
#include "engine/works/LazyParallelVerifyMultipleFilesWork.h"

namespace pmx {

std::shared_ptr<ConstructVerifyFromPackageWork> ConstructVerifyFromPackageWork::Create(
    const std::shared_ptr<TransferWorkInterface>& workInterface,
    std::shared_ptr<DeferredWork> deferred) {
    return std::shared_ptr<ConstructVerifyFromPackageWork>(
        new ConstructVerifyFromPackageWork(workInterface, std::move(deferred)));
}

ConstructVerifyFromPackageWork::ConstructVerifyFromPackageWork(
    const std::shared_ptr<TransferWorkInterface>& workInterface,
    std::shared_ptr<DeferredWork> deferred)
    : TransferWork(workInterface),
      SimpleWork(workInterface->Behavior().logManager.CompletionLogger(false)),
      deferred_(std::move(deferred)) {}

WorkStatus ConstructVerifyFromPackageWork::ExecuteTask() {
    // If the deferred work already has its work, the task ends in FatalError with the message
    // below, which names this class so that the log shows which construction step was refused. As
    // in the download case, deferred_ must not be null.
    return ConstructTransferFromPackageWork::AssignDeferred(
        *deferred_, [this] { return LazyParallelVerifyMultipleFilesWork::Create(WorkInterface()); },
        "ConstructVerifyFromPackageWork::ExecuteTask failed; DeferredWork already assigned");
}

void ConstructVerifyFromPackageWork::Describe(boost::property_tree::ptree& tree) const {
    tree.put("name", "ConstructVerifyFromPackageWork");
    DescribeTransfer(tree, false);
}

}  // namespace pmx
