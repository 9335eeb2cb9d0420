/*
 * Makes an event whose task reports success at once. Create uses plain new because
 * std::make_shared cannot reach the private constructor.
 */
#include "engine/analytics/NullTrackEventWork.h"

namespace pmx {

std::shared_ptr<NullTrackEventWork> NullTrackEventWork::Create(EventType eventType) {
    return std::shared_ptr<NullTrackEventWork>(new NullTrackEventWork(eventType));
}

NullTrackEventWork::NullTrackEventWork(EventType eventType) : TrackEventWork(eventType) {}

WorkStatus NullTrackEventWork::ExecuteTask() { return WorkStatus(WorkResult::Success); }

}  // namespace pmx
