#pragma once

#include <memory>

#include "engine/transfer/TransferWork.h"
#include "engine/work/ConditionalWork.h"

namespace pmx {

class TransferSharedMapData;

// Downloads a chunk only when the bytes on disk do not already match its checksum, so an
// interrupted download resumes chunk by chunk. Thread-safety and ownership as ConditionalWork.
class ConditionalTransferChunkWork : public TransferWork, public ConditionalWork {
public:
    using ConditionalWork::Describe;

    static std::shared_ptr<ConditionalTransferChunkWork> Create(
        const std::shared_ptr<TransferWorkInterface>& workInterface,
        std::shared_ptr<TransferSharedMapData> mapData);

    // "name", the transfer id, then the chunk.
    void Describe(boost::property_tree::ptree& tree) const override;

private:
    ConditionalTransferChunkWork(const std::shared_ptr<TransferWorkInterface>& workInterface,
                                 std::shared_ptr<TransferSharedMapData> mapData);

    const std::shared_ptr<TransferSharedMapData> mapData_;
};

}  // namespace pmx
