/*
 * Sets the log pool's size and supplies the JSON entry type. The destructor stops the pool itself
 * because entries still queued call CreateEventWork, which needs this class's override.
 */
#include "engine/analytics/JsonWorkLogManager.h"

#include <utility>

#include "engine/analytics/JsonLogEventWork.h"

namespace pmx {

JsonWorkLogManager::JsonWorkLogManager(EventType mask, std::string logsFolder,
                                       file::Filesystem& filesystem)
    : WorkLogManager(mask, std::move(logsFolder), filesystem, kThreads) {}

JsonWorkLogManager::~JsonWorkLogManager() { StopEvents(); }

std::shared_ptr<TrackEventWork> JsonWorkLogManager::CreateEventWork(EventType type) {
    return JsonLogEventWork::Create(type, *this);
}

}  // namespace pmx
