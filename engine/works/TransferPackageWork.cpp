/*
 * Assembles the top-level sequence of a download and ties its completion to the transfer's own
 * callback. The file tree does not exist yet at this point, so an empty deferred work holds its
 * place in the order. The initialization work receives that same deferred work and runs ahead of
 * it.
 */
#include "engine/works/TransferPackageWork.h"

#include <boost/property_tree/ptree.hpp>

#include "engine/analytics/WorkLogManager.h"
#include "engine/transfer/TransferWorkInterface.h"
#include "engine/work/DeferredWork.h"
#include "engine/works/AllowExecuteWork.h"
#include "engine/works/InitializeTransferWork.h"
#include "engine/works/RemoveDroppedFilesWork.h"

namespace pmx {

std::shared_ptr<TransferPackageWork> TransferPackageWork::Create(
    const std::shared_ptr<TransferWorkInterface>& workInterface) {
    std::shared_ptr<TransferPackageWork> work(new TransferPackageWork(workInterface));
    work->ConstructChildren();
    return work;
}

// The number passed to SequentialWork matches what ConstructChildren adds: four works with
// allowExecute, three without. Keep the two in step when adding a child.
TransferPackageWork::TransferPackageWork(
    const std::shared_ptr<TransferWorkInterface>& workInterface)
    : TransferWork(workInterface),
      SequentialWork(workInterface->OnWorkComplete(),
                     workInterface->Behavior().config.allowExecute ? 4 : 3) {
    // The base already holds OnWorkComplete, so the completion logger is added as a further
    // callback.
    AddCompleteCallback(workInterface->Behavior().logManager.CompletionLogger(true));
}

void TransferPackageWork::ConstructChildren() {
    const std::shared_ptr<TransferWorkInterface>& workInterface = WorkInterface();
    const std::shared_ptr<DeferredWork> deferred =
        DeferredWork::Create(workInterface->Behavior().logManager.CompletionLogger(false));
    // Both lines must use the same `deferred` object: what initialization puts into it is what the
    // sequence runs next.
    AddWorkToSequence(InitializeTransferWork::Create(workInterface, deferred));
    AddWorkToSequence(deferred);
    if (workInterface->Behavior().config.allowExecute) {
        AddWorkToSequence(AllowExecuteWork::Create(workInterface));
    }
    // Last, so that a completed download has also removed what its version dropped.
    AddWorkToSequence(RemoveDroppedFilesWork::Create(workInterface));
}

void TransferPackageWork::Describe(boost::property_tree::ptree& tree) const {
    tree.put("name", "TransferPackageWork");
    DescribeTransfer(tree, false);
}

}  // namespace pmx
