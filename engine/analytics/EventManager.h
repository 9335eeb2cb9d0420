#pragma once

#include <atomic>
#include <cstddef>
#include <memory>

#include <boost/property_tree/ptree_fwd.hpp>

#include "engine/analytics/EventType.h"

namespace pmx {

class AsioWorkManager;
class SimpleWork;
class TrackEventWork;
class WorkManager;

// Delivers events on a pool of its own, so that whoever reports an event only allocates and
// queues. Subclasses decide what an event work does (post it, log it, drop it).
//
// Thread-safety: every operation may be called from any thread, pool threads included.
// Lifetime: the pool runs works that use the concrete manager, so the destructor of every
// concrete manager calls StopEvents() before its own members go.
class EventManager {
public:
    virtual ~EventManager();

    // A new, empty event work of this type, not yet started.
    virtual std::shared_ptr<pmx::TrackEventWork> CreateEventWork(EventType type) = 0;
    // Starts the work on the pool (reset, then run). Ignored once the manager is stopping.
    virtual void TrackEventWork(std::shared_ptr<pmx::TrackEventWork> work);

    // Creates the event work for `type`, gives it a copy of `tree` and tracks it.
    void CopyAndTrackEvent(EventType type, const boost::property_tree::ptree& tree);

    EventManager(const EventManager&) = delete;
    EventManager& operator=(const EventManager&) = delete;

protected:
    // With `finish`, stopping runs every queued work first (works queued by those included);
    // otherwise queued works are dropped and only the running ones are waited for.
    EventManager(std::size_t threadCount, bool finish);

    // Runs any simple work on the pool; dropped once the manager is stopping.
    void StartWork(const std::shared_ptr<SimpleWork>& work);
    // Joins the pool as described at construction. Call from the destructor only; idempotent.
    void StopEvents();

private:
    // Owned; reset by StopEvents. Works still draining post through pool_, which stays valid
    // until the pool's own destructor has returned.
    std::unique_ptr<AsioWorkManager> poolOwner_;
    WorkManager* const pool_;
    std::atomic<bool> stopped_{false};
};

}  // namespace pmx
