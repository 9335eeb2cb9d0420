/*
 * Puts together the works that handle a single chunk, all around one shared map data object.
 * Create makes that object with the transfer's progress updater, then appends the mapping works,
 * the conditional transfer and the release in running order.
 */
#include "engine/works/TransferSingleChunkWork.h"

#include <utility>

#include "engine/transfer/TransferWorkInterface.h"
#include "engine/works/ConditionalTransferChunkWork.h"
#include "engine/works/TransferSharedMapData.h"

namespace pmx {

std::shared_ptr<TransferSingleChunkWork> TransferSingleChunkWork::Create(
    const std::shared_ptr<TransferWorkInterface>& workInterface,
    std::shared_ptr<const TransferSharedFileData> fileData, uint64_t lowerBound,
    uint64_t upperBound, uint32_t expectedChecksum) {
    std::shared_ptr<TransferSharedMapData> mapData = TransferSharedMapData::Create(
        std::move(fileData), lowerBound, upperBound, expectedChecksum, workInterface->Progress());
    // `mapData` is copied here, not moved, because the conditional work below must share the same
    // object.
    std::shared_ptr<TransferSingleChunkWork> work(
        new TransferSingleChunkWork(workInterface, mapData));
    // Mapping comes first since the later works use the chunk's mapped bytes, and release comes
    // last for the same reason.
    work->AddMapWorks();
    work->AddWorkToSequence(ConditionalTransferChunkWork::Create(workInterface, mapData));
    work->AddReleaseWork();
    return work;
}

TransferSingleChunkWork::TransferSingleChunkWork(
    const std::shared_ptr<TransferWorkInterface>& workInterface,
    std::shared_ptr<TransferSharedMapData> mapData)
    : ChunkSequenceWork("TransferSingleChunkWork", workInterface, std::move(mapData)) {}

}  // namespace pmx
