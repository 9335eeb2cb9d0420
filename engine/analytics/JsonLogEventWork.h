#pragma once

#include <memory>

#include "engine/analytics/TrackEventWork.h"

namespace pmx {

class LogManager;

// Writes its tree as one JSON line to its log manager, if its type passes the manager's mask.
// A tree that cannot be written ends the work with FatalError and writes nothing. The manager
// is held by reference and must outlive the work (its pool runs it).
class JsonLogEventWork : public TrackEventWork {
public:
    static std::shared_ptr<JsonLogEventWork> Create(EventType type, LogManager& manager);

    WorkStatus ExecuteTask() override;

private:
    JsonLogEventWork(EventType type, LogManager& manager);

    LogManager& manager_;
};

}  // namespace pmx
