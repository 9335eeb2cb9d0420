#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/analytics/AnalyticsManager.h"

namespace pmx {

namespace http {
class RequestFactory;
class Session;
class SessionFactory;
}  // namespace http
class InFlightRequests;

// Posts analytics as JSON on a pool of 3 threads: transfer-state records (TransferReport) to the
// transfer endpoint, every other event to the event endpoint. All posts share one session, so
// their connections are reused. Events may arrive out of order; a failed post is lost after its
// retries. Destroying the manager drops the posts not yet started and ends the running ones at
// once, so an unreachable endpoint never holds up shutdown.
//
// Thread-safe. The request factory is held by reference and must outlive the manager.
class JsonHttpAnalyticsManager : public AnalyticsManager {
public:
    static constexpr std::size_t kThreads = 3;

    // The URLs are the two endpoints (TransferConfig transferAnalyticsUrl, eventAnalyticsUrl);
    // the time-outs are in seconds and `retries` is the retry limit of each post.
    JsonHttpAnalyticsManager(http::RequestFactory& requestFactory,
                             http::SessionFactory& sessionFactory, std::string transferUrl,
                             std::string eventUrl, int64_t connectTimeout, int64_t timeout,
                             uint64_t retries);
    ~JsonHttpAnalyticsManager() override;

    // A JsonHttpAnalyticsEventWork with an empty tree, posting to the endpoint of `type`.
    std::shared_ptr<pmx::TrackEventWork> CreateEventWork(EventType type) override;

    const std::string& UrlFor(EventType type) const;

private:
    // Constant after construction.
    http::RequestFactory& requestFactory_;
    const std::shared_ptr<http::Session> session_;
    const int64_t connectTimeout_;
    const int64_t timeout_;
    const uint64_t retries_;
    const std::string transferUrl_;
    const std::string eventUrl_;
    const std::shared_ptr<InFlightRequests> inFlight_;
};

}  // namespace pmx
