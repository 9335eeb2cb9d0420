/*
 * Gives its base 0 threads, hands out works that do nothing and, when one is tracked, just lets go
 * of the pointer it was passed.
 */
#include "engine/analytics/NullAnalyticsManager.h"

#include "engine/analytics/NullTrackEventWork.h"

namespace pmx {

NullAnalyticsManager::NullAnalyticsManager() : AnalyticsManager(0, false) {}

NullAnalyticsManager::~NullAnalyticsManager() { StopEvents(); }

std::shared_ptr<TrackEventWork> NullAnalyticsManager::CreateEventWork(EventType type) {
    return NullTrackEventWork::Create(type);
}

void NullAnalyticsManager::TrackEventWork(std::shared_ptr<pmx::TrackEventWork> /*work*/) {}

}  // namespace pmx
