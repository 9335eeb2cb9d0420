/*
 * Builds the sequence that checks one chunk: the mapping steps, a VerifyChunkWork, then the
 * release step. One TransferSharedMapData, made here from the file data, range and checksum, is
 * shared by the sequence and the verify step.
 */
#include "engine/works/MapAndVerifyChunkWork.h"

#include <utility>

#include "engine/transfer/TransferWorkInterface.h"
#include "engine/works/TransferSharedMapData.h"
#include "engine/works/VerifyChunkWork.h"

namespace pmx {

std::shared_ptr<MapAndVerifyChunkWork> MapAndVerifyChunkWork::Create(
    const std::shared_ptr<TransferWorkInterface>& workInterface,
    std::shared_ptr<const TransferSharedFileData> fileData, uint64_t lowerBound,
    uint64_t upperBound, uint32_t expectedChecksum) {
    std::shared_ptr<TransferSharedMapData> mapData = TransferSharedMapData::Create(
        std::move(fileData), lowerBound, upperBound, expectedChecksum, workInterface->Progress());
    std::shared_ptr<MapAndVerifyChunkWork> work(new MapAndVerifyChunkWork(workInterface, mapData));
    // The order of these three calls is the order of the sequence: verification reads what the map
    // steps provide, and the release must come after it.
    work->AddMapWorks();
    work->AddWorkToSequence(VerifyChunkWork::Create(workInterface, mapData));
    work->AddReleaseWork();
    return work;
}

MapAndVerifyChunkWork::MapAndVerifyChunkWork(
    const std::shared_ptr<TransferWorkInterface>& workInterface,
    std::shared_ptr<TransferSharedMapData> mapData)
    : ChunkSequenceWork("MapAndVerifyChunkWork", workInterface, std::move(mapData)) {}

}  // namespace pmx
