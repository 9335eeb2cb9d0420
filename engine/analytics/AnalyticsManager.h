#pragma once

#include <cstddef>

#include "engine/analytics/EventManager.h"

namespace pmx {

// The event manager that reports to the maker's analytics endpoints. Thread-safety and
// lifetime as EventManager.
class AnalyticsManager : public EventManager {
protected:
    AnalyticsManager(std::size_t threadCount, bool finish) : EventManager(threadCount, finish) {}
};

}  // namespace pmx
