#pragma once

#include <memory>

#include "engine/analytics/TrackEventWork.h"

namespace pmx {

// An event that goes nowhere: its task succeeds without doing anything.
class NullTrackEventWork : public TrackEventWork {
public:
    static std::shared_ptr<NullTrackEventWork> Create(EventType eventType);

    WorkStatus ExecuteTask() override;

private:
    explicit NullTrackEventWork(EventType eventType);
};

}  // namespace pmx
