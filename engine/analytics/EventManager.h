#pragma once

#include <cstddef>
#include <memory>
#include <shared_mutex>

#include <boost/property_tree/ptree_fwd.hpp>

#include "engine/analytics/EventType.h"

namespace pmx {

class AsioWorkManager;
class SimpleWork;
class TrackEventWork;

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
    // Starts the work on the pool (reset, then run). Ignored once the manager has stopped; while
    // it stops, the work runs if the pool still does (see the constructor), else it is dropped.
    virtual void TrackEventWork(std::shared_ptr<pmx::TrackEventWork> work);

    // Creates the event work for `type`, gives it a copy of `tree` and tracks it.
    void CopyAndTrackEvent(EventType type, const boost::property_tree::ptree& tree);

    EventManager(const EventManager&) = delete;
    EventManager& operator=(const EventManager&) = delete;

protected:
    // With `finish`, stopping runs every queued work first (works queued by those included);
    // otherwise queued works are dropped and only the running ones are waited for.
    EventManager(std::size_t threadCount, bool finish);

    // Runs any simple work on the pool, as TrackEventWork does.
    void StartWork(const std::shared_ptr<SimpleWork>& work);
    // Joins the pool as described at construction, then frees it; works started from then on
    // are dropped. Call from the destructor (or on an owner's explicit stop); idempotent.
    void StopEvents();

private:
    // Held shared while a work is posted (posting only queues) and exclusively to mark the
    // manager stopped, so that nothing posts to a pool being freed.
    mutable std::shared_mutex mutex_;
    // Constant until StopEvents takes it out under mutex_.
    std::unique_ptr<AsioWorkManager> pool_;
    // Protected by mutex_.
    bool stopped_ = false;
};

}  // namespace pmx
