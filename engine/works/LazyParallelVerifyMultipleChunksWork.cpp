/*
 * Checks one file's chunks by supplying the chunk base class with a MapAndVerifyChunkWork for each
 * range it asks for. Results come back through ProcessWork, which ends the whole file at the first
 * Failure and leaves other results to the base class.
 */
#include "engine/works/LazyParallelVerifyMultipleChunksWork.h"

#include <utility>

#include "engine/works/MapAndVerifyChunkWork.h"

namespace pmx {

std::shared_ptr<LazyParallelVerifyMultipleChunksWork> LazyParallelVerifyMultipleChunksWork::Create(
    const std::shared_ptr<TransferWorkInterface>& workInterface,
    std::shared_ptr<const FileManifest> fileManifest,
    std::shared_ptr<TransferSharedFileData> fileData) {
    return std::shared_ptr<LazyParallelVerifyMultipleChunksWork>(
        new LazyParallelVerifyMultipleChunksWork(workInterface, std::move(fileManifest),
                                                 std::move(fileData)));
}

LazyParallelVerifyMultipleChunksWork::LazyParallelVerifyMultipleChunksWork(
    const std::shared_ptr<TransferWorkInterface>& workInterface,
    std::shared_ptr<const FileManifest> fileManifest,
    std::shared_ptr<TransferSharedFileData> fileData)
    : LazyParallelChunksWork("LazyParallelVerifyMultipleChunksWork", workInterface,
                             std::move(fileManifest), std::move(fileData)) {}

CompositeWorkState LazyParallelVerifyMultipleChunksWork::ProcessWork(
    const std::shared_ptr<const Work>& child, const WorkStatus& status) {
    // The child's status, data included, becomes this work's own, so the caller still learns which
    // error the chunk met. A FatalError doesn't match here and takes the base class's path.
    if (status.result == WorkResult::Failure) return CompositeWorkState(status);
    return LazyParallelChunksWork::ProcessWork(child, status);
}

std::shared_ptr<ChunkSequenceWork> LazyParallelVerifyMultipleChunksWork::ConstructChunk(
    uint64_t lowerBound, uint64_t upperBound, uint32_t expectedChecksum) {
    // Chunk works get this work's file data; bounds and checksum pass through unchanged.
    return MapAndVerifyChunkWork::Create(WorkInterface(), FileData(), lowerBound, upperBound,
                                         expectedChecksum);
}

}  // namespace pmx
