#include "engine/works/InitializeTransferWork.h"

#include <boost/property_tree/ptree.hpp>

#include "engine/analytics/WorkLogManager.h"
#include "engine/transfer/TransferWorkInterface.h"
#include "engine/works/ConstructTransferFromPackageWork.h"
#include "engine/works/GeofenceWork.h"
#include "engine/works/GetGeolocationWork.h"
#include "engine/works/GetManifestsWork.h"

namespace pmx {

std::shared_ptr<InitializeTransferWork> InitializeTransferWork::Create(
    const std::shared_ptr<TransferWorkInterface>& workInterface,
    const std::shared_ptr<DeferredWork>& deferred) {
    std::shared_ptr<InitializeTransferWork> work(new InitializeTransferWork(workInterface));
    AppendAcquisition(*work, workInterface);
    work->AddWorkToSequence(ConstructTransferFromPackageWork::Create(workInterface, deferred));
    return work;
}

void InitializeTransferWork::AppendAcquisition(
    SequentialWork& sequence, const std::shared_ptr<TransferWorkInterface>& workInterface) {
    sequence.AddWorkToSequence(GetManifestsWork::Create(workInterface));
    sequence.AddWorkToSequence(GetGeolocationWork::Create(
        workInterface, workInterface->Behavior().config.geolocationRetries));
    sequence.AddWorkToSequence(GeofenceWork::Create(workInterface));
}

InitializeTransferWork::InitializeTransferWork(
    const std::shared_ptr<TransferWorkInterface>& workInterface)
    : TransferWork(workInterface), SequentialWork(workInterface->OnInitialize(), 4) {
    AddCompleteCallback(workInterface->Behavior().logManager.CompletionLogger(false));
}

void InitializeTransferWork::Describe(boost::property_tree::ptree& tree) const {
    tree.put("name", "InitializeTransferWork");
    DescribeTransfer(tree, false);
}

}  // namespace pmx
