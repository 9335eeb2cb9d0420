#pragma once

#include <memory>

#include "engine/transfer/TransferWork.h"
#include "engine/work/SimpleWork.h"

namespace pmx {

class TransferSharedMapData;

// Brings a chunk's bytes into memory before anything reads them: faults in a mapping's pages
// under the bus-error guard, or loads a buffer with what the file holds. Nothing to bring in
// for a file this run created. Thread-safety as SimpleWork; InterruptTask does nothing.
class PrefetchChunkWork : public TransferWork, public SimpleWork {
public:
    using SimpleWork::Describe;

    static std::shared_ptr<PrefetchChunkWork> Create(
        const std::shared_ptr<TransferWorkInterface>& workInterface,
        std::shared_ptr<TransferSharedMapData> mapData);

    WorkStatus ExecuteTask() override;
    void InterruptTask() override {}
    // "name", the transfer id, then the chunk.
    void Describe(boost::property_tree::ptree& tree) const override;

private:
    PrefetchChunkWork(const std::shared_ptr<TransferWorkInterface>& workInterface,
                      std::shared_ptr<TransferSharedMapData> mapData);

    const std::shared_ptr<TransferSharedMapData> mapData_;
};

}  // namespace pmx
