#include "engine/works/LazyParallelChunksWork.h"

#include <utility>

#include <boost/property_tree/ptree.hpp>

#include "engine/analytics/WorkLogManager.h"
#include "engine/manifest/FileManifest.h"
#include "engine/model/TransferProgressUpdater.h"
#include "engine/transfer/TransferWorkInterface.h"
#include "engine/works/ChunkSequenceWork.h"
#include "engine/works/TransferSharedFileData.h"
#include "engine/works/TransferSharedMapData.h"

namespace pmx {

LazyParallelChunksWork::LazyParallelChunksWork(
    const char* name, const std::shared_ptr<TransferWorkInterface>& workInterface,
    std::shared_ptr<const FileManifest> fileManifest,
    std::shared_ptr<TransferSharedFileData> fileData)
    : TransferWork(workInterface),
      LazyParallelWork(workInterface->Behavior().logManager.CompletionLogger(false),
                       workInterface->Behavior().config.lazyCapacity),
      name_(name),
      fileManifest_(std::move(fileManifest)),
      fileData_(std::move(fileData)) {}

std::shared_ptr<Work> LazyParallelChunksWork::ConstructNextChild() {
    const Lock lock(StateMutex());
    const uint64_t chunkSize = fileManifest_->ChunkSize();
    const uint64_t fileSize = fileManifest_->FileSize();
    if (next_ >= FileManifest::GetNumChunks(chunkSize, fileSize)) return nullptr;
    std::unique_ptr<file::ChunkBufferPool::Slot> slot;
    const std::shared_ptr<file::ChunkBufferPool> pool = WorkInterface()->ChunkBuffers();
    const bool preallocated = WorkInterface()->ParamsUnsafe().preallocate;
    const bool buffered = preallocated && WorkInterface()->Behavior().config.chunkBuffers;
    if (pool && (!preallocated || buffered)) {
        slot = pool->TryReserve();
        // With nothing in flight the file would end here: its one chunk goes without a slot.
        if (!slot && !inFlight_.empty()) return nullptr;
    }
    const uint64_t i = next_++;
    std::shared_ptr<ChunkSequenceWork> chunk = ConstructChunk(
        FileManifest::GetLowerBound(i, chunkSize, fileSize),
        FileManifest::GetUpperBound(i, chunkSize, fileSize), fileManifest_->Checksums().at(i));
    // A buffered chunk's map takes the slot; a write cache keeps it until the chunk is done.
    if (buffered) chunk->MapData()->SetReservation(std::move(slot));
    inFlight_.emplace(chunk.get(), InFlight{chunk, std::move(slot)});
    return chunk;
}

void LazyParallelChunksWork::TakeUpChunks() {
    while (inFlight_.size() < Capacity()) {
        const uint64_t index = next_;
        std::shared_ptr<Work> chunk = ConstructNextChild();
        if (!chunk) return;
        if (AddWork(chunk)) QueueAvailableWorkFor(chunk, RequireWorkflow(), index);
    }
}

CompositeWorkState LazyParallelChunksWork::ProcessWork(const std::shared_ptr<const Work>& child,
                                                       const WorkStatus& status) {
    const Lock lock(StateMutex());
    if (status.result == WorkResult::Success) {
        const auto found = inFlight_.find(child.get());
        if (found != inFlight_.end()) {
            finishedProgress_ += found->second.chunk->MapData()->FileProgressBytes();
            finishedVerified_ += found->second.chunk->MapData()->VerifiedBytes();
            finishedInPlace_ += found->second.chunk->MapData()->InPlaceBytes();
            inFlight_.erase(found);
        }
    }
    CompositeWorkState state = LazyParallelWork::ProcessWork(child, status);
    if (!state.completed && status.result == WorkResult::Success) TakeUpChunks();
    return state;
}

void LazyParallelChunksWork::Reset() {
    const Lock lock(StateMutex());
    LazyParallelWork::Reset();
    for (const auto& entry : inFlight_) {
        entry.second.chunk->MapData()->Reset();
        entry.second.chunk->MapData()->DropMap();
    }
    inFlight_.clear();
    const std::shared_ptr<TransferProgressUpdater> progress = WorkInterface()->Progress();
    if (finishedProgress_ != 0) progress->RemoveProgress(finishedProgress_);
    if (finishedVerified_ != 0) progress->RemoveVerified(finishedVerified_);
    if (finishedInPlace_ != 0) progress->RemoveInPlace(finishedInPlace_);
    finishedProgress_ = 0;
    finishedVerified_ = 0;
    finishedInPlace_ = 0;
    next_ = 0;
}

void LazyParallelChunksWork::CloseAllMaps() {
    const Lock lock(StateMutex());
    for (const auto& entry : inFlight_) entry.second.chunk->CloseMap();
}

void LazyParallelChunksWork::Describe(boost::property_tree::ptree& tree) const {
    tree.put("name", name_);
    DescribeTransfer(tree, true);
    fileData_->Describe(tree);
}

}  // namespace pmx
