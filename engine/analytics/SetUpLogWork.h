#pragma once

#include <memory>
#include <string>

#include "engine/analytics/EventType.h"
#include "engine/work/SimpleWork.h"
#include "engine/work/WorkStatus.h"

namespace pmx {

class EventManager;

// Turns a finished or retried work into a log entry on the log pool, away from the thread that
// finished it: {"event": name, "params": the work's description with its status}, tracked as an
// event of the given type.
//
// Holds the logged work (shared) until it has described itself; the event manager is held by
// reference and must outlive the work (its pool runs it).
class SetUpLogWork : public SimpleWork {
public:
    static std::shared_ptr<SetUpLogWork> Create(EventManager& manager,
                                                std::shared_ptr<const Work> work,
                                                const WorkStatus& status, std::string name,
                                                EventType type);

    WorkStatus ExecuteTask() override;
    void InterruptTask() override;

private:
    SetUpLogWork(EventManager& manager, std::shared_ptr<const Work> work, const WorkStatus& status,
                 std::string name, EventType type);

    EventManager& manager_;
    const std::shared_ptr<const Work> work_;
    const WorkStatus status_;
    const std::string name_;
    const EventType type_;
};

}  // namespace pmx
