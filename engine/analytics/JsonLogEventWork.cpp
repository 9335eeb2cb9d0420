#include "engine/analytics/JsonLogEventWork.h"

#include "engine/analytics/JsonTreeWriter.h"
#include "engine/analytics/LogManager.h"

namespace pmx {

std::shared_ptr<JsonLogEventWork> JsonLogEventWork::Create(EventType type, LogManager& manager) {
    return std::shared_ptr<JsonLogEventWork>(new JsonLogEventWork(type, manager));
}

JsonLogEventWork::JsonLogEventWork(EventType type, LogManager& manager)
    : TrackEventWork(type), manager_(manager) {}

WorkStatus JsonLogEventWork::ExecuteTask() {
    if (!(Type() & manager_.Mask())) return WorkStatus(WorkResult::Success);
    // A tree that cannot be written throws here; Execute makes it FatalError with the exception.
    manager_.Log(Type(), JsonTreeWriter::ToString(Tree()));
    return WorkStatus(WorkResult::Success);
}

}  // namespace pmx
