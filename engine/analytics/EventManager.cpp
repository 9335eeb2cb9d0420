#include "engine/analytics/EventManager.h"

#include <mutex>
#include <utility>

#include <boost/property_tree/ptree.hpp>

#include "engine/analytics/TrackEventWork.h"
#include "engine/work/AsioWorkManager.h"

namespace pmx {

EventManager::EventManager(std::size_t threadCount, bool finish)
    : pool_(std::make_unique<AsioWorkManager>(threadCount, finish)) {}

EventManager::~EventManager() { StopEvents(); }

void EventManager::TrackEventWork(std::shared_ptr<pmx::TrackEventWork> work) { StartWork(work); }

void EventManager::CopyAndTrackEvent(EventType type, const boost::property_tree::ptree& tree) {
    std::shared_ptr<pmx::TrackEventWork> work = CreateEventWork(type);
    if (!work) return;
    work->Tree() = tree;
    TrackEventWork(std::move(work));
}

void EventManager::StartWork(const std::shared_ptr<SimpleWork>& work) {
    if (!work) return;
    const std::shared_lock<std::shared_mutex> lock(mutex_);
    if (stopped_) return;
    pool_->StartSimpleWork(work);
}

void EventManager::StopEvents() {
    {
        const std::shared_lock<std::shared_mutex> lock(mutex_);
        if (stopped_) return;
    }
    // Without the lock: works still running may track more, and with finish those run too.
    pool_->Shutdown();
    std::unique_ptr<AsioWorkManager> pool;
    {
        const std::unique_lock<std::shared_mutex> lock(mutex_);
        stopped_ = true;
        pool = std::move(pool_);
    }
    // Works tracked after the threads ended are released here, with no lock held.
}

}  // namespace pmx
