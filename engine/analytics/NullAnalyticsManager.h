#pragma once

#include <memory>

#include "engine/analytics/AnalyticsManager.h"

namespace pmx {

// Reports nothing: hands out works that do nothing and never runs them. Used where analytics
// are not wanted. Thread-safe.
class NullAnalyticsManager : public AnalyticsManager {
public:
    NullAnalyticsManager();
    ~NullAnalyticsManager() override;

    std::shared_ptr<pmx::TrackEventWork> CreateEventWork(EventType type) override;
    void TrackEventWork(std::shared_ptr<pmx::TrackEventWork> work) override;
};

}  // namespace pmx
