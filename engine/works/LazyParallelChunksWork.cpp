#include "engine/works/LazyParallelChunksWork.h"

#include <utility>

#include <boost/property_tree/ptree.hpp>

#include "engine/analytics/WorkLogManager.h"
#include "engine/manifest/FileManifest.h"
#include "engine/service/TransferProgressUpdater.h"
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
    const Lock lock = LockState();
    const uint64_t chunkSize = fileManifest_->ChunkSize();
    const uint64_t fileSize = fileManifest_->FileSize();
    if (next_ >= FileManifest::GetNumChunks(chunkSize, fileSize)) return nullptr;
    const uint64_t i = next_++;
    std::shared_ptr<ChunkSequenceWork> chunk = ConstructChunk(
        FileManifest::GetLowerBound(i, chunkSize, fileSize),
        FileManifest::GetUpperBound(i, chunkSize, fileSize), fileManifest_->Checksums().at(i));
    inFlight_.emplace(chunk.get(), chunk);
    return chunk;
}

CompositeWorkState LazyParallelChunksWork::ProcessWork(const std::shared_ptr<const Work>& child,
                                                       const WorkStatus& status) {
    const Lock lock = LockState();
    if (status.result == WorkResult::Success) {
        const auto found = inFlight_.find(child.get());
        if (found != inFlight_.end()) {
            finishedProgress_ += found->second->MapData()->FileProgressBytes();
            finishedVerified_ += found->second->MapData()->VerifiedBytes();
            inFlight_.erase(found);
        }
    }
    return LazyParallelWork::ProcessWork(child, status);
}

void LazyParallelChunksWork::Reset() {
    const Lock lock = LockState();
    LazyParallelWork::Reset();
    for (const auto& entry : inFlight_) {
        entry.second->MapData()->Reset();
        entry.second->MapData()->DropMap();
    }
    inFlight_.clear();
    const std::shared_ptr<TransferProgressUpdater> progress = WorkInterface()->Progress();
    if (finishedProgress_ != 0) progress->RemoveProgress(finishedProgress_);
    if (finishedVerified_ != 0) progress->RemoveVerified(finishedVerified_);
    finishedProgress_ = 0;
    finishedVerified_ = 0;
    next_ = 0;
}

void LazyParallelChunksWork::CloseAllMaps() {
    const Lock lock = LockState();
    for (const auto& entry : inFlight_) entry.second->CloseMap();
}

void LazyParallelChunksWork::Describe(boost::property_tree::ptree& tree) const {
    tree.put("name", name_);
    DescribeTransfer(tree, true);
    fileData_->Describe(tree);
}

}  // namespace pmx
