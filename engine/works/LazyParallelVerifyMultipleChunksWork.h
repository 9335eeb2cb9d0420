#pragma once

#include <memory>

#include "engine/works/LazyParallelChunksWork.h"

namespace pmx {

// Verifies one file's chunks in place, in parallel. The first chunk that differs ends it with
// that Failure (not a fatal error), so the package's other files are still checked.
// Thread-safety and ownership as LazyParallelWork.
class LazyParallelVerifyMultipleChunksWork : public LazyParallelChunksWork {
public:
    static std::shared_ptr<LazyParallelVerifyMultipleChunksWork> Create(
        const std::shared_ptr<TransferWorkInterface>& workInterface,
        std::shared_ptr<const FileManifest> fileManifest,
        std::shared_ptr<TransferSharedFileData> fileData);

    CompositeWorkState ProcessWork(const std::shared_ptr<const Work>& child,
                                   const WorkStatus& status) override;

private:
    LazyParallelVerifyMultipleChunksWork(
        const std::shared_ptr<TransferWorkInterface>& workInterface,
        std::shared_ptr<const FileManifest> fileManifest,
        std::shared_ptr<TransferSharedFileData> fileData);
    std::shared_ptr<ChunkSequenceWork> ConstructChunk(uint64_t lowerBound, uint64_t upperBound,
                                                      uint32_t expectedChecksum) override;
};

}  // namespace pmx
