/*
 * Creates post works that share one session, one set of limits and one registry of running
 * requests, and picks the endpoint by event type. The base class runs the works on its pool.
 * Shutdown relies on two steps in order: closing the registry, then stopping the pool.
 */
#include "engine/analytics/JsonHttpAnalyticsManager.h"

#include <utility>

#include "engine/analytics/InFlightRequests.h"
#include "engine/analytics/JsonHttpAnalyticsEventWork.h"
#include "http/SessionFactory.h"

namespace pmx {

JsonHttpAnalyticsManager::JsonHttpAnalyticsManager(http::RequestFactory& requestFactory,
                                                   http::SessionFactory& sessionFactory,
                                                   std::string transferUrl, std::string eventUrl,
                                                   int64_t connectTimeout, int64_t timeout,
                                                   uint64_t retries)
    : AnalyticsManager(kThreads, false),
      requestFactory_(requestFactory),
      session_(sessionFactory.Create()),
      connectTimeout_(connectTimeout),
      timeout_(timeout),
      retries_(retries),
      transferUrl_(std::move(transferUrl)),
      eventUrl_(std::move(eventUrl)),
      inFlight_(std::make_shared<InFlightRequests>()) {}

JsonHttpAnalyticsManager::~JsonHttpAnalyticsManager() {
    // Must come before StopEvents, which waits for the running works: aborted first, they return
    // at once instead of using up their time-outs.
    inFlight_->Close();
    StopEvents();
}

std::shared_ptr<TrackEventWork> JsonHttpAnalyticsManager::CreateEventWork(EventType type) {
    return JsonHttpAnalyticsEventWork::Create(type, UrlFor(type), requestFactory_, session_,
                                              connectTimeout_, timeout_, retries_, inFlight_);
}

const std::string& JsonHttpAnalyticsManager::UrlFor(EventType type) const {
    // Compares the whole value, not a shared bit: TransferReport | Major would go to the event
    // endpoint.
    return type == EventType::TransferReport ? transferUrl_ : eventUrl_;
}

}  // namespace pmx
