/*
 * Assembles a verification's root sequence from an initialization step and a deferred one, both
 * created before anything runs.
 */
#include "engine/works/VerifyTransferWork.h"

#include <boost/property_tree/ptree.hpp>

#include "engine/analytics/WorkLogManager.h"
#include "engine/transfer/TransferWorkInterface.h"
#include "engine/work/DeferredWork.h"
#include "engine/works/InitializeVerifyWork.h"

namespace pmx {

std::shared_ptr<VerifyTransferWork> VerifyTransferWork::Create(
    const std::shared_ptr<TransferWorkInterface>& workInterface) {
    std::shared_ptr<VerifyTransferWork> work(new VerifyTransferWork(workInterface));
    const std::shared_ptr<DeferredWork> deferred =
        DeferredWork::Create(workInterface->Behavior().logManager.CompletionLogger(false));
    // The same deferred object goes to the initialization step and into the sequence behind it, so
    // whatever that step does to it precedes its turn.
    work->AddWorkToSequence(InitializeVerifyWork::Create(workInterface, deferred));
    work->AddWorkToSequence(deferred);
    return work;
}

VerifyTransferWork::VerifyTransferWork(const std::shared_ptr<TransferWorkInterface>& workInterface)
    : TransferWork(workInterface), SequentialWork(workInterface->OnWorkComplete(), 2) {
    // The base constructor's completion argument is taken by OnWorkComplete, so logging is added
    // as a further callback.
    AddCompleteCallback(workInterface->Behavior().logManager.CompletionLogger(true));
}

void VerifyTransferWork::Describe(boost::property_tree::ptree& tree) const {
    tree.put("name", "VerifyTransferWork");
    DescribeTransfer(tree, false);
}

}  // namespace pmx
