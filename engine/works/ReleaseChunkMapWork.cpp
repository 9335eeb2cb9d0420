/*
 * Flushes a chunk's map where that is needed and then takes the map out of the chunk's shared
 * data. ExecuteTask decides whether to flush and what becomes of the map, while Flush publishes
 * the map in flushing_ so that InterruptTask can wake it from another thread. The two threads
 * share the interrupted_ flag and, under the mutex, that pointer. After an interruption, Reset
 * must run before the task can flush again.
 */
#include "engine/works/ReleaseChunkMapWork.h"

#include <exception>
#include <utility>

#include <boost/property_tree/ptree.hpp>

#include "engine/analytics/WorkLogManager.h"
#include "engine/transfer/TransferErrorData.h"
#include "engine/transfer/TransferWorkInterface.h"
#include "engine/works/TransferFileExceptionData.h"
#include "engine/works/TransferSharedFileData.h"
#include "engine/works/TransferSharedMapData.h"
#include "file/MemoryMappedData.h"

namespace pmx {

std::shared_ptr<ReleaseChunkMapWork> ReleaseChunkMapWork::Create(
    const std::shared_ptr<TransferWorkInterface>& workInterface,
    std::shared_ptr<TransferSharedMapData> mapData) {
    return std::shared_ptr<ReleaseChunkMapWork>(
        new ReleaseChunkMapWork(workInterface, std::move(mapData)));
}

ReleaseChunkMapWork::ReleaseChunkMapWork(
    const std::shared_ptr<TransferWorkInterface>& workInterface,
    std::shared_ptr<TransferSharedMapData> mapData)
    : TransferWork(workInterface),
      SimpleWork(workInterface->Behavior().logManager.CompletionLogger(false)),
      mapData_(std::move(mapData)) {}

WorkStatus ReleaseChunkMapWork::ExecuteTask() {
    // This local reference keeps the map alive for the whole task, even after DropMap.
    const std::shared_ptr<file::MemoryMappedData> map = mapData_->Map();
    if (!map) {
        return WorkStatus(WorkResult::FatalError,
                          TransferErrorData::Create(TransferError::UnknownError,
                                                    "ReleaseChunkMapWork::ExecuteTask has no "
                                                    "shared map"));
    }
    try {
        // A preallocated file's mapped pages reach the file through the shared mapping.
        if (!WorkInterface()->ParamsUnsafe().preallocate || map->Buffered()) {
            // Flushed in three of four cases: without preallocation, mapped or buffered, and with
            // preallocation only when buffered. An interrupted flush returns here, ahead of the
            // DropMap below.
            if (!Flush(map)) return WorkStatus(WorkResult::Interrupted);
        }
    } catch (...) {
        WorkStatus status = TransferFileExceptionData::ToWorkStatus(
            std::current_exception(), DestinationPath(mapData_->FileData()->filePath));
        // Kept for a retry to write the same bytes again.
        if (status.result != WorkResult::RetryableError) mapData_->DropMap();
        return status;
    }
    mapData_->DropMap();
    return WorkStatus(WorkResult::Success);
}

bool ReleaseChunkMapWork::Flush(const std::shared_ptr<file::MemoryMappedData>& map) {
    {
        // The lock ends with this block, before the flush starts; held any longer, it would make
        // InterruptTask wait for the very flush it has to wake.
        const std::lock_guard<std::mutex> lock(mutex_);
        flushing_ = map;
    }
    // Clears flushing_ on each way out of Flush, including an exception, so InterruptTask never
    // wakes a map whose flush is over.
    struct Done {
        ReleaseChunkMapWork& work;
        ~Done() {
            const std::lock_guard<std::mutex> lock(work.mutex_);
            work.flushing_.reset();
        }
    } done{*this};
    return map->FlushUnlessInterrupted(interrupted_);
}

void ReleaseChunkMapWork::InterruptTask() {
    // Set before the lock is taken: if Flush has not published its map yet, there is nothing to
    // wake, but the flush then starts with the flag already true.
    interrupted_ = true;
    const std::lock_guard<std::mutex> lock(mutex_);
    if (flushing_) flushing_->WakeFlush();
}

void ReleaseChunkMapWork::Reset() {
    SimpleWork::Reset();
    // Without this, the next flush would start out interrupted.
    interrupted_ = false;
}

void ReleaseChunkMapWork::Describe(boost::property_tree::ptree& tree) const {
    tree.put("name", "ReleaseChunkMapWork");
    DescribeTransfer(tree, true);
    mapData_->Describe(tree);
}

}  // namespace pmx
