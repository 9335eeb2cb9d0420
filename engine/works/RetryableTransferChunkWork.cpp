/*
 * Builds the sequence that downloads and checks one chunk, and works out how many retries a chunk
 * gets. Both steps and the sequence share one map data object, so the verification sees the bytes
 * that the request wrote. The retries of the request are separate from those of the whole
 * sequence, which the caller passes in.
 */
#include "engine/works/RetryableTransferChunkWork.h"

#include <algorithm>
#include <utility>

#include <boost/property_tree/ptree.hpp>

#include "engine/analytics/WorkLogManager.h"
#include "engine/manifest/NodeListManifest.h"
#include "engine/transfer/TransferWorkInterface.h"
#include "engine/works/OptimizedRequestChunkWork.h"
#include "engine/works/TransferSharedMapData.h"
#include "engine/works/VerifyChunkWork.h"

namespace pmx {

std::shared_ptr<RetryableTransferChunkWork> RetryableTransferChunkWork::Create(
    const std::shared_ptr<TransferWorkInterface>& workInterface,
    std::shared_ptr<TransferSharedMapData> mapData, uint64_t sequenceRetries) {
    // mapData is copied here, not moved, because both steps below still need it.
    std::shared_ptr<RetryableTransferChunkWork> work(
        new RetryableTransferChunkWork(workInterface, mapData, sequenceRetries));
    const uint64_t requestRetries =
        Retries(workInterface->Behavior().config.chunkRequestRetries, workInterface->Nodes());
    work->AddWorkToSequence(
        OptimizedRequestChunkWork::Create(workInterface, mapData, requestRetries));
    // Added second because steps run in the order they are added, and there is nothing to check
    // before the request has run.
    work->AddWorkToSequence(VerifyChunkWork::Create(workInterface, mapData));
    return work;
}

uint64_t RetryableTransferChunkWork::Retries(uint64_t configured,
                                             const std::shared_ptr<const NodeListManifest>& nodes) {
    const uint64_t count = nodes ? nodes->Nodes().size() : 0;
    // With 3 configured, 5 nodes give 4 retries, while 2 nodes or no list give 3. The test for
    // zero matters because count is unsigned: 0 - 1 would wrap to the largest value and win the
    // maximum.
    return std::max<uint64_t>(configured, count == 0 ? 0 : count - 1);
}

// The 2 matches the number of works that Create adds, so the two must change together.
RetryableTransferChunkWork::RetryableTransferChunkWork(
    const std::shared_ptr<TransferWorkInterface>& workInterface,
    std::shared_ptr<TransferSharedMapData> mapData, uint64_t sequenceRetries)
    : TransferWork(workInterface),
      LimitedRetrySequentialWork(workInterface->Behavior().logManager.CompletionLogger(false),
                                 sequenceRetries, 2),
      mapData_(std::move(mapData)) {}

void RetryableTransferChunkWork::Describe(boost::property_tree::ptree& tree) const {
    tree.put("name", "RetryableTransferChunkWork");
    DescribeTransfer(tree, true);
    mapData_->Describe(tree);
}

}  // namespace pmx
