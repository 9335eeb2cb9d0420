#pragma once

#include <cstdint>
#include <memory>

#include "engine/works/ChunkSequenceWork.h"

namespace pmx {

class TransferSharedFileData;

// Verifies one chunk that is only read: map, prefetch, verify, release. Thread-safety and
// ownership as SequentialWork.
class MapAndVerifyChunkWork : public ChunkSequenceWork {
public:
    static std::shared_ptr<MapAndVerifyChunkWork> Create(
        const std::shared_ptr<TransferWorkInterface>& workInterface,
        std::shared_ptr<const TransferSharedFileData> fileData, uint64_t lowerBound,
        uint64_t upperBound, uint32_t expectedChecksum);

private:
    MapAndVerifyChunkWork(const std::shared_ptr<TransferWorkInterface>& workInterface,
                          std::shared_ptr<TransferSharedMapData> mapData);
};

}  // namespace pmx
