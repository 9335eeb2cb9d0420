#pragma once

#include <atomic>
#include <memory>
#include <mutex>

#include "engine/transfer/TransferWork.h"
#include "engine/work/SimpleWork.h"

namespace pmx {

namespace file {
class MemoryMappedData;
}  // namespace file
class TransferSharedMapData;

// Ends a chunk's window: writes a buffered chunk to the file (a write cache after the bytes
// before it, a chunk buffer in one positioned write), synchronises a mapping of a file that was
// not preallocated, then drops the map. A flush that failed in a way a retry can mend keeps the
// map, so the retry writes the same bytes. An interruption ends a flush that waits for earlier
// chunks: the result is Interrupted, the map keeps its data and the flush runs again on resume.
//
// Thread-safety as SimpleWork: InterruptTask may run on any thread while the task waits; the
// mutex guards only the map being flushed.
class ReleaseChunkMapWork : public TransferWork, public SimpleWork {
public:
    using SimpleWork::Describe;

    static std::shared_ptr<ReleaseChunkMapWork> Create(
        const std::shared_ptr<TransferWorkInterface>& workInterface,
        std::shared_ptr<TransferSharedMapData> mapData);

    WorkStatus ExecuteTask() override;
    void InterruptTask() override;
    void Reset() override;
    // "name", the transfer id, then the chunk.
    void Describe(boost::property_tree::ptree& tree) const override;

private:
    ReleaseChunkMapWork(const std::shared_ptr<TransferWorkInterface>& workInterface,
                        std::shared_ptr<TransferSharedMapData> mapData);
    // False when interrupted before the bytes were written.
    bool Flush(const std::shared_ptr<file::MemoryMappedData>& map);

    const std::shared_ptr<TransferSharedMapData> mapData_;
    std::atomic<bool> interrupted_{false};
    std::mutex mutex_;
    // The map while its flush runs; guarded by mutex_.
    std::shared_ptr<file::MemoryMappedData> flushing_;
};

}  // namespace pmx
