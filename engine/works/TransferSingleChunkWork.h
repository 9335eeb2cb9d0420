#pragma once

#include <cstdint>
#include <memory>

#include "engine/works/ChunkSequenceWork.h"

namespace pmx {

class TransferSharedFileData;

// Downloads one chunk unless it is already valid on disk: map, prefetch, check or download,
// release. Thread-safety and ownership as SequentialWork.
class TransferSingleChunkWork : public ChunkSequenceWork {
public:
    static std::shared_ptr<TransferSingleChunkWork> Create(
        const std::shared_ptr<TransferWorkInterface>& workInterface,
        std::shared_ptr<const TransferSharedFileData> fileData, uint64_t lowerBound,
        uint64_t upperBound, uint32_t expectedChecksum);

private:
    TransferSingleChunkWork(const std::shared_ptr<TransferWorkInterface>& workInterface,
                            std::shared_ptr<TransferSharedMapData> mapData);
};

}  // namespace pmx
