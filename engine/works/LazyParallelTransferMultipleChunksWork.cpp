#include "engine/works/LazyParallelTransferMultipleChunksWork.h"

#include <utility>

#include "engine/works/TransferSingleChunkWork.h"

namespace pmx {

std::shared_ptr<LazyParallelTransferMultipleChunksWork>
LazyParallelTransferMultipleChunksWork::Create(
    const std::shared_ptr<TransferWorkInterface>& workInterface,
    std::shared_ptr<const FileManifest> fileManifest,
    std::shared_ptr<TransferSharedFileData> fileData) {
    return std::shared_ptr<LazyParallelTransferMultipleChunksWork>(
        new LazyParallelTransferMultipleChunksWork(workInterface, std::move(fileManifest),
                                                   std::move(fileData)));
}

LazyParallelTransferMultipleChunksWork::LazyParallelTransferMultipleChunksWork(
    const std::shared_ptr<TransferWorkInterface>& workInterface,
    std::shared_ptr<const FileManifest> fileManifest,
    std::shared_ptr<TransferSharedFileData> fileData)
    : LazyParallelChunksWork("LazyParallelTransferMultipleChunksWork", workInterface,
                             std::move(fileManifest), std::move(fileData)) {}

std::shared_ptr<ChunkSequenceWork> LazyParallelTransferMultipleChunksWork::ConstructChunk(
    uint64_t lowerBound, uint64_t upperBound, uint32_t expectedChecksum) {
    return TransferSingleChunkWork::Create(WorkInterface(), FileData(), lowerBound, upperBound,
                                           expectedChecksum);
}

}  // namespace pmx
