#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>

#include "engine/transfer/TransferWork.h"
#include "engine/work/LazyParallelWork.h"
#include "file/ChunkBufferPool.h"

namespace pmx {

class ChunkSequenceWork;
class FileManifest;
class TransferSharedFileData;

// One file's chunks, one chunk sequence each, made in chunk order as room frees up, at most
// `lazyCapacity` unfinished at once. Remembers what its finished chunks counted, so that when
// it starts over (and its chunks will be counted again) it takes all of it back.
//
// In a file that is not preallocated every chunk may need a write cache holding it whole, and
// with chunk buffers every chunk wants a buffer; so a chunk is started only with a slot of the
// generation's chunk-buffer pool (a buffered chunk's map takes it over), except the one chunk a
// file always keeps going: live caches stay below the pool's slots plus one per file, chunks
// waiting in the queue hold no buffer another chunk could use, and no thread ever waits for a
// slot. A file that found no slot takes more chunks up when one of its own finishes.
//
// Thread-safety and ownership as LazyParallelWork; everything here is guarded by its mutex.
class LazyParallelChunksWork : public TransferWork, public LazyParallelWork {
public:
    using LazyParallelWork::Describe;

    std::shared_ptr<Work> ConstructNextChild() override;
    CompositeWorkState ProcessWork(const std::shared_ptr<const Work>& child,
                                   const WorkStatus& status) override;
    void Reset() override;
    // "name", the transfer id, then the file.
    void Describe(boost::property_tree::ptree& tree) const override;
    // Drops the maps of the chunks in flight (their buffered bytes are lost).
    void CloseAllMaps();

protected:
    LazyParallelChunksWork(const char* name,
                           const std::shared_ptr<TransferWorkInterface>& workInterface,
                           std::shared_ptr<const FileManifest> fileManifest,
                           std::shared_ptr<TransferSharedFileData> fileData);

    // The sequence of the chunk with these bounds and checksum.
    virtual std::shared_ptr<ChunkSequenceWork> ConstructChunk(uint64_t lowerBound,
                                                              uint64_t upperBound,
                                                              uint32_t expectedChecksum) = 0;

    const std::shared_ptr<TransferSharedFileData>& FileData() const { return fileData_; }

private:
    const char* const name_;
    const std::shared_ptr<const FileManifest> fileManifest_;
    const std::shared_ptr<TransferSharedFileData> fileData_;

    struct InFlight {
        std::shared_ptr<ChunkSequenceWork> chunk;
        // Held while the chunk may hold a write cache; empty otherwise.
        std::unique_ptr<file::ChunkBufferPool::Slot> slot;
    };
    // Starts as many more chunks as there are room and slots for.
    void TakeUpChunks();

    uint64_t next_ = 0;
    std::unordered_map<const Work*, InFlight> inFlight_;
    // What the finished chunks counted.
    uint64_t finishedProgress_ = 0;
    uint64_t finishedVerified_ = 0;
    uint64_t finishedInPlace_ = 0;
};

}  // namespace pmx
