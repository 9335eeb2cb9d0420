/*
 * Gives a chunk the memory its bytes go through and stores it in mapData_ for the later steps.
 * When the file already covers the chunk, that is a pooled buffer or, failing that, a memory map;
 * when the file is still too short, it is a sequential write cache with a wait time from
 * WaitSeconds. The shared file must be open before the task runs, or it fails fatally.
 */
#include "engine/works/CreateChunkMapWork.h"

#include <cmath>
#include <exception>
#include <limits>
#include <utility>

#include <boost/property_tree/ptree.hpp>

#include "engine/analytics/WorkLogManager.h"
#include "engine/manifest/FileManifest.h"
#include "engine/transfer/TransferErrorData.h"
#include "engine/transfer/TransferWorkInterface.h"
#include "engine/works/TransferFileExceptionData.h"
#include "engine/works/TransferSharedFileData.h"
#include "engine/works/TransferSharedMapData.h"
#include "file/ChunkBuffer.h"
#include "file/ChunkBufferPool.h"
#include "file/MemoryMappedData.h"
#include "file/SharedFile.h"

namespace pmx {

std::shared_ptr<CreateChunkMapWork> CreateChunkMapWork::Create(
    const std::shared_ptr<TransferWorkInterface>& workInterface,
    std::shared_ptr<TransferSharedMapData> mapData) {
    return std::shared_ptr<CreateChunkMapWork>(
        new CreateChunkMapWork(workInterface, std::move(mapData)));
}

CreateChunkMapWork::CreateChunkMapWork(const std::shared_ptr<TransferWorkInterface>& workInterface,
                                       std::shared_ptr<TransferSharedMapData> mapData)
    : TransferWork(workInterface),
      SimpleWork(workInterface->Behavior().logManager.CompletionLogger(false)),
      mapData_(std::move(mapData)) {}

// Estimates how long the other workers need to write a chunk of this size each, with scale acting
// as bytes per second, rounded up. Four workers, bounds 0 and 1048575 and scale 1000000 give 3 *
// 1048575 / 1000000 = 3.15, so 4. upperBound must not be below lowerBound, or the unsigned
// difference wraps.
uint64_t CreateChunkMapWork::WaitSeconds(uint64_t workerThreads, uint64_t lowerBound,
                                         uint64_t upperBound, uint64_t scale) {
    const double others = workerThreads == 0 ? 0.0 : static_cast<double>(workerThreads) - 1.0;
    const double bytes = static_cast<double>(upperBound - lowerBound);
    if (others == 0.0 || bytes == 0.0) return 0;
    // Tested after the zero cases, so nothing to wait for stays 0 even with a zero scale;
    // otherwise a zero scale means the longest possible wait.
    if (scale == 0) return std::numeric_limits<uint64_t>::max();
    const double seconds = std::ceil(others * bytes / static_cast<double>(scale));
    // 2^64 itself is the first double that does not fit.
    if (seconds >= 18446744073709551616.0) return std::numeric_limits<uint64_t>::max();
    // The value fits by now; casting a double of 2^64 or more to uint64_t would be undefined
    // behaviour.
    return static_cast<uint64_t>(seconds);
}

WorkStatus CreateChunkMapWork::ExecuteTask() {
    try {
        const std::shared_ptr<file::SharedFile>& file = mapData_->FileData()->file;
        if (!file) {
            return WorkStatus(WorkResult::FatalError,
                              TransferErrorData::Create(TransferError::UnknownError,
                                                        "CreateChunkMapWork::ExecuteTask has no "
                                                        "shared file"));
        }
        const uint64_t lower = mapData_->LowerBound();
        const uint64_t upper = mapData_->UpperBound();
        // upper is the index of the chunk's last byte, so the size must exceed it: a chunk ending
        // at byte 1023 needs a file of at least 1024 bytes, and with 1023 it takes the write
        // cache.
        if (file->Size() > upper) {
            mapData_->SetMap(MapOnDisk(file, lower, upper));
        } else {
            const TransferConfig& config = WorkInterface()->Behavior().config;
            mapData_->SetMap(file->CreateSequentialWriteCache(
                lower, upper,
                WaitSeconds(config.workerThreads, lower, upper, config.writeCacheScale)));
        }
        return WorkStatus(WorkResult::Success);
    } catch (...) {
        return TransferFileExceptionData::ToWorkStatus(
            std::current_exception(), DestinationPath(mapData_->FileData()->filePath));
    }
}

std::shared_ptr<file::MemoryMappedData> CreateChunkMapWork::MapOnDisk(
    const std::shared_ptr<file::SharedFile>& file, uint64_t lower, uint64_t upper) const {
    const std::shared_ptr<file::ChunkBufferPool> pool = WorkInterface()->ChunkBuffers();
    // The reservation leaves mapData_ whether or not it gets used; if the conditions below rule
    // out a buffer, it is destroyed when this function returns instead of staying with the chunk.
    std::unique_ptr<file::ChunkBufferPool::Slot> reservation = mapData_->TakeReservation();
    // Both bounds are inclusive, hence the 1: 1024 to 2047 is 1024 bytes.
    const uint64_t length = upper - lower + 1;
    if (pool && WorkInterface()->Behavior().config.chunkBuffers &&
        length <= FileManifest::kMaxChunkLength) {
        // Narrowed only after the length has been checked against kMaxChunkLength in 64 bits,
        // since size_t may be smaller.
        const auto bytes = static_cast<std::size_t>(length);
        // No free buffer is no reason to wait: the chunk is mapped instead.
        std::unique_ptr<file::ChunkBufferPool::Slot> slot =
            reservation ? pool->FillReservation(std::move(reservation), bytes)
                        : pool->TryAcquireBuffer(bytes);
        if (slot) return std::make_shared<file::ChunkBuffer>(file, std::move(slot), lower, upper);
    }
    return file->CreateMemoryMap(lower, upper);
}

// Drops the map so that the next run stores a new one. An earlier run on disk has used up the
// reservation, so unless mapData_ was given another, the next one has to try for a free buffer.
void CreateChunkMapWork::Reset() {
    SimpleWork::Reset();
    mapData_->DropMap();
}

void CreateChunkMapWork::Describe(boost::property_tree::ptree& tree) const {
    tree.put("name", "CreateChunkMapWork");
    DescribeTransfer(tree, true);
    mapData_->Describe(tree);
}

}  // namespace pmx
