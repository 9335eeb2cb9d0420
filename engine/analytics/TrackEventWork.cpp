/*
 * Keeps the event's type and makes interruption a no-op.
 */
#include "engine/analytics/TrackEventWork.h"

namespace pmx {

TrackEventWork::TrackEventWork(EventType eventType) : eventType_(eventType) {}

void TrackEventWork::InterruptTask() {}

}  // namespace pmx
