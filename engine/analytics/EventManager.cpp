#include "engine/analytics/EventManager.h"

#include <boost/property_tree/ptree.hpp>

#include "engine/analytics/TrackEventWork.h"
#include "engine/work/AsioWorkManager.h"

namespace pmx {

EventManager::EventManager(std::size_t threadCount, bool finish)
    : poolOwner_(std::make_unique<AsioWorkManager>(threadCount, finish)), pool_(poolOwner_.get()) {}

EventManager::~EventManager() { StopEvents(); }

void EventManager::TrackEventWork(std::shared_ptr<pmx::TrackEventWork> work) { StartWork(work); }

void EventManager::CopyAndTrackEvent(EventType type, const boost::property_tree::ptree& tree) {
    std::shared_ptr<pmx::TrackEventWork> work = CreateEventWork(type);
    if (!work) return;
    work->Tree() = tree;
    TrackEventWork(std::move(work));
}

void EventManager::StartWork(const std::shared_ptr<SimpleWork>& work) {
    if (!work || stopped_.load()) return;
    pool_->StartSimpleWork(work);
}

void EventManager::StopEvents() {
    if (!poolOwner_) return;
    poolOwner_.reset();
    stopped_.store(true);
}

}  // namespace pmx
