#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/analytics/TrackEventWork.h"
#include "engine/work/LimitedRetryable.h"
#include "http/State.h"

namespace pmx {

namespace http {
class RequestFactory;
class Session;
}  // namespace http
class InFlightRequests;

// Posts its tree as JSON to one analytics endpoint. A post that failed to connect, met a server
// error (5xx) or a TLS failure is retried at once, up to the retry limit; any other failure, or
// a tree that cannot be written as JSON, ends the work for good. No status data is attached.
//
// Thread-safety as SimpleWork. The request factory must outlive the work; the session and the
// in-flight registry are shared with the manager that created it.
class JsonHttpAnalyticsEventWork : public TrackEventWork {
public:
    static std::shared_ptr<JsonHttpAnalyticsEventWork> Create(
        EventType type, std::string url, http::RequestFactory& requestFactory,
        std::shared_ptr<http::Session> session, int64_t connectTimeout, int64_t timeout,
        uint64_t retries, std::shared_ptr<InFlightRequests> inFlight);

    // Consumes the retry budget.
    bool Retry() const override;
    // Clears the interrupted flag and restores the budget.
    void Reset() override;
    WorkStatus ExecuteTask() override;

    const std::string& Url() const { return url_; }
    // The work result for a post that ended in `state`.
    static WorkResult ResultOf(http::State state);

private:
    JsonHttpAnalyticsEventWork(EventType type, std::string url,
                               http::RequestFactory& requestFactory,
                               std::shared_ptr<http::Session> session, int64_t connectTimeout,
                               int64_t timeout, uint64_t retries,
                               std::shared_ptr<InFlightRequests> inFlight);

    const std::string url_;
    http::RequestFactory& requestFactory_;
    const std::shared_ptr<http::Session> session_;
    const int64_t connectTimeout_;
    const int64_t timeout_;
    // Retry() is const in Work's interface but spends the budget; only the running thread uses it.
    mutable LimitedRetryable retryable_;
    // May be null: the post then cannot be ended early.
    const std::shared_ptr<InFlightRequests> inFlight_;
};

}  // namespace pmx
