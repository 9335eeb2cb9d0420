#pragma once

#include <cstdint>
#include <memory>

#include "engine/transfer/TransferWork.h"
#include "engine/work/SimpleWork.h"

namespace pmx {

namespace file {
class MemoryMappedData;
class SharedFile;
}  // namespace file
class TransferSharedMapData;

// Gives a chunk its window onto the open file. When its bytes are all on disk already: a pooled
// memory buffer in chunk-buffer mode (written with one positioned write when released), or a
// mapping of the file (the other mode, and whenever no buffer is free). Otherwise (a file that
// was not preallocated) a write cache that writes itself in file order when released.
// Thread-safety as SimpleWork; the task never waits for a buffer.
class CreateChunkMapWork : public TransferWork, public SimpleWork {
public:
    using SimpleWork::Describe;

    static std::shared_ptr<CreateChunkMapWork> Create(
        const std::shared_ptr<TransferWorkInterface>& workInterface,
        std::shared_ptr<TransferSharedMapData> mapData);

    // How long a write cache of `length` bytes waits for the bytes before it: the time the
    // other threads need to bring in as much at `scale` bytes per second, rounded up and
    // saturated.
    static uint64_t WaitSeconds(uint64_t workerThreads, uint64_t lowerBound, uint64_t upperBound,
                                uint64_t scale);

    WorkStatus ExecuteTask() override;
    void InterruptTask() override {}
    // Also drops the map, so a chunk started over gets a fresh one.
    void Reset() override;
    // "name", the transfer id, then the chunk.
    void Describe(boost::property_tree::ptree& tree) const override;

private:
    CreateChunkMapWork(const std::shared_ptr<TransferWorkInterface>& workInterface,
                       std::shared_ptr<TransferSharedMapData> mapData);

    std::shared_ptr<file::MemoryMappedData> MapOnDisk(const std::shared_ptr<file::SharedFile>& file,
                                                      uint64_t lower, uint64_t upper) const;

    const std::shared_ptr<TransferSharedMapData> mapData_;
};

}  // namespace pmx
