#pragma once

#include <cstdint>
#include <memory>

#include "engine/transfer/TransferWork.h"
#include "engine/work/LimitedRetrySequentialWork.h"

namespace pmx {

class NodeListManifest;
class TransferSharedMapData;

// Requests a chunk, then verifies it; bytes that fail their checksum start both over, up to
// `sequenceRetries` times, and the request moves on to nodes not yet tried for this chunk.
// Thread-safety and ownership as LimitedRetrySequentialWork.
class RetryableTransferChunkWork : public TransferWork, public LimitedRetrySequentialWork {
public:
    using LimitedRetrySequentialWork::Describe;

    static std::shared_ptr<RetryableTransferChunkWork> Create(
        const std::shared_ptr<TransferWorkInterface>& workInterface,
        std::shared_ptr<TransferSharedMapData> mapData, uint64_t sequenceRetries);

    // The retry limit of a chunk's sequence or request: the configured count, or one retry per
    // other node of the list when that is more.
    static uint64_t Retries(uint64_t configured,
                            const std::shared_ptr<const NodeListManifest>& nodes);

    // "name", the transfer id, then the chunk.
    void Describe(boost::property_tree::ptree& tree) const override;

private:
    RetryableTransferChunkWork(const std::shared_ptr<TransferWorkInterface>& workInterface,
                               std::shared_ptr<TransferSharedMapData> mapData,
                               uint64_t sequenceRetries);

    const std::shared_ptr<TransferSharedMapData> mapData_;
};

}  // namespace pmx
