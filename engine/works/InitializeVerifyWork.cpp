#include "engine/works/InitializeVerifyWork.h"

#include <boost/property_tree/ptree.hpp>

#include "engine/analytics/WorkLogManager.h"
#include "engine/transfer/TransferWorkInterface.h"
#include "engine/works/ConstructVerifyFromPackageWork.h"
#include "engine/works/InitializeTransferWork.h"

namespace pmx {

std::shared_ptr<InitializeVerifyWork> InitializeVerifyWork::Create(
    const std::shared_ptr<TransferWorkInterface>& workInterface,
    const std::shared_ptr<DeferredWork>& deferred) {
    std::shared_ptr<InitializeVerifyWork> work(new InitializeVerifyWork(workInterface));
    InitializeTransferWork::AppendAcquisition(*work, workInterface);
    work->AddWorkToSequence(ConstructVerifyFromPackageWork::Create(workInterface, deferred));
    return work;
}

InitializeVerifyWork::InitializeVerifyWork(
    const std::shared_ptr<TransferWorkInterface>& workInterface)
    : TransferWork(workInterface), SequentialWork(workInterface->OnInitialize(), 4) {
    AddCompleteCallback(workInterface->Behavior().logManager.CompletionLogger(false));
}

void InitializeVerifyWork::Describe(boost::property_tree::ptree& tree) const {
    tree.put("name", "InitializeVerifyWork");
    DescribeTransfer(tree, false);
}

}  // namespace pmx
