#pragma once

#include <memory>

#include "engine/works/LazyParallelChunksWork.h"

namespace pmx {

// Downloads one file's chunks (each skipped when already valid on disk), in parallel.
// Thread-safety and ownership as LazyParallelWork.
class LazyParallelTransferMultipleChunksWork : public LazyParallelChunksWork {
public:
    static std::shared_ptr<LazyParallelTransferMultipleChunksWork> Create(
        const std::shared_ptr<TransferWorkInterface>& workInterface,
        std::shared_ptr<const FileManifest> fileManifest,
        std::shared_ptr<TransferSharedFileData> fileData);

private:
    LazyParallelTransferMultipleChunksWork(
        const std::shared_ptr<TransferWorkInterface>& workInterface,
        std::shared_ptr<const FileManifest> fileManifest,
        std::shared_ptr<TransferSharedFileData> fileData);
    std::shared_ptr<ChunkSequenceWork> ConstructChunk(uint64_t lowerBound, uint64_t upperBound,
                                                      uint32_t expectedChecksum) override;
};

}  // namespace pmx
