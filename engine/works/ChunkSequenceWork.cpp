/*
 * Supplies the frame that the kinds of chunk sequence share: the opening steps, the closing step
 * and two ways to drop the map. Each child receives the same mapData_, which is how the map made
 * by the first step reaches the later ones.
 */
#include "engine/works/ChunkSequenceWork.h"

#include <utility>

#include <boost/property_tree/ptree.hpp>

#include "engine/analytics/WorkLogManager.h"
#include "engine/transfer/TransferWorkInterface.h"
#include "engine/works/CreateChunkMapWork.h"
#include "engine/works/PrefetchChunkWork.h"
#include "engine/works/ReleaseChunkMapWork.h"
#include "engine/works/TransferSharedMapData.h"

namespace pmx {

// The name is kept as a bare pointer, so it must outlive the work, as a string literal does.
ChunkSequenceWork::ChunkSequenceWork(const char* name,
                                     const std::shared_ptr<TransferWorkInterface>& workInterface,
                                     std::shared_ptr<TransferSharedMapData> mapData)
    : TransferWork(workInterface),
      SequentialWork(workInterface->Behavior().logManager.CompletionLogger(false), 4),
      name_(name),
      mapData_(std::move(mapData)) {}

// The constructor adds no children: a derived class calls this first, adds its own steps and ends
// with AddReleaseWork, because the order of adding is the order of the sequence.
void ChunkSequenceWork::AddMapWorks() {
    AddWorkToSequence(CreateChunkMapWork::Create(WorkInterface(), mapData_));
    AddWorkToSequence(PrefetchChunkWork::Create(WorkInterface(), mapData_));
}

void ChunkSequenceWork::AddReleaseWork() {
    AddWorkToSequence(ReleaseChunkMapWork::Create(WorkInterface(), mapData_));
}

void ChunkSequenceWork::Reset() {
    const Lock lock(StateMutex());
    SequentialWork::Reset();
    mapData_->Reset();
    mapData_->DropMap();
}

// Takes the same lock as Reset, so the two cannot interleave on the map.
void ChunkSequenceWork::CloseMap() {
    const Lock lock(StateMutex());
    mapData_->DropMap();
}

void ChunkSequenceWork::Describe(boost::property_tree::ptree& tree) const {
    tree.put("name", name_);
    DescribeTransfer(tree, true);
    mapData_->Describe(tree);
}

}  // namespace pmx
