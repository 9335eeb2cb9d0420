/*
 * Assembles the conditional for one chunk: a check of the bytes already on disk is the condition,
 * a no-op is the branch for a match, and a download with retries is the branch for everything
 * else. The code here only builds and describes these parts; running them is left to
 * ConditionalWork. The check and the download share one mapData.
 */
#include "engine/works/ConditionalTransferChunkWork.h"

#include <utility>

#include <boost/property_tree/ptree.hpp>

#include "engine/analytics/WorkLogManager.h"
#include "engine/transfer/TransferWorkInterface.h"
#include "engine/work/NoOpWork.h"
#include "engine/works/RetryableTransferChunkWork.h"
#include "engine/works/TransferSharedMapData.h"
#include "engine/works/VerifyChunkWork.h"

namespace pmx {

std::shared_ptr<ConditionalTransferChunkWork> ConditionalTransferChunkWork::Create(
    const std::shared_ptr<TransferWorkInterface>& workInterface,
    std::shared_ptr<TransferSharedMapData> mapData) {
    // mapData is copied here, not moved, because the condition and the download below still need
    // it.
    std::shared_ptr<ConditionalTransferChunkWork> work(
        new ConditionalTransferChunkWork(workInterface, mapData));
    work->SetIfConditionWork(VerifyChunkWork::CreateBeforeDownload(workInterface, mapData));
    work->SetThenStatementWork(
        NoOpWork::Create(workInterface->Behavior().logManager.CompletionLogger(false)));
    const TransferConfig& config = workInterface->Behavior().config;
    // The retry count is worked out now from the configured chunkTransferRetries and the
    // transfer's node list, so it reflects the list as it stands at creation, not when the
    // download starts.
    work->SetElseStatementWork(RetryableTransferChunkWork::Create(
        workInterface, mapData,
        RetryableTransferChunkWork::Retries(config.chunkTransferRetries, workInterface->Nodes())));
    return work;
}

ConditionalTransferChunkWork::ConditionalTransferChunkWork(
    const std::shared_ptr<TransferWorkInterface>& workInterface,
    std::shared_ptr<TransferSharedMapData> mapData)
    : TransferWork(workInterface),
      ConditionalWork(workInterface->Behavior().logManager.CompletionLogger(false)),
      mapData_(std::move(mapData)) {}

void ConditionalTransferChunkWork::Describe(boost::property_tree::ptree& tree) const {
    tree.put("name", "ConditionalTransferChunkWork");
    DescribeTransfer(tree, true);
    mapData_->Describe(tree);
}

}  // namespace pmx
