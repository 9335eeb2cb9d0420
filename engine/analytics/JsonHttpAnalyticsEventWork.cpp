/*
 * Turns an event's tree into a JSON post and the way the post ended into a work result.
 * ExecuteTask serializes the tree, builds the request and keeps it registered while GetResponse
 * runs, so that closing the shared registry can end it early. ResultOf then decides whether the
 * failure is worth another attempt, and Retry draws on a budget that Reset refills.
 */
#include "engine/analytics/JsonHttpAnalyticsEventWork.h"

#include <utility>

#include "engine/analytics/InFlightRequests.h"
#include "engine/analytics/JsonTreeWriter.h"
#include "http/Params.h"
#include "http/Request.h"
#include "http/RequestFactory.h"
#include "http/WriteCallback.h"

namespace pmx {
namespace {

// The endpoint's answer is of no use; taking it without keeping it bounds the memory a
// misbehaving endpoint can make us spend.
class DiscardingWriter : public http::WriteCallback {
public:
    // Reports the full length as taken, although nothing is stored.
    http::Status Write(const unsigned char* /*data*/, unsigned long length) override {
        return http::Status(http::State::Success, length);
    }
};

// Keeps a running post in the registry for exactly as long as it runs.
class InFlightScope {
public:
    InFlightScope(InFlightRequests* registry, std::shared_ptr<http::Request> request)
        : registry_(registry), request_(std::move(request)) {
        // A closed registry has aborted the request without storing it, so the pointer is cleared
        // and the destructor has nothing to remove.
        if (registry_ && !registry_->Add(request_)) registry_ = nullptr;
    }
    ~InFlightScope() {
        if (registry_) registry_->Remove(request_);
    }
    InFlightScope(const InFlightScope&) = delete;
    InFlightScope& operator=(const InFlightScope&) = delete;

private:
    InFlightRequests* registry_;
    const std::shared_ptr<http::Request> request_;
};

}  // namespace

std::shared_ptr<JsonHttpAnalyticsEventWork> JsonHttpAnalyticsEventWork::Create(
    EventType type, std::string url, http::RequestFactory& requestFactory,
    std::shared_ptr<http::Session> session, int64_t connectTimeout, int64_t timeout,
    uint64_t retries, std::shared_ptr<InFlightRequests> inFlight) {
    // The constructor is private, which rules out std::make_shared here.
    return std::shared_ptr<JsonHttpAnalyticsEventWork>(
        new JsonHttpAnalyticsEventWork(type, std::move(url), requestFactory, std::move(session),
                                       connectTimeout, timeout, retries, std::move(inFlight)));
}

JsonHttpAnalyticsEventWork::JsonHttpAnalyticsEventWork(EventType type, std::string url,
                                                       http::RequestFactory& requestFactory,
                                                       std::shared_ptr<http::Session> session,
                                                       int64_t connectTimeout, int64_t timeout,
                                                       uint64_t retries,
                                                       std::shared_ptr<InFlightRequests> inFlight)
    : TrackEventWork(type),
      url_(std::move(url)),
      requestFactory_(requestFactory),
      session_(std::move(session)),
      connectTimeout_(connectTimeout),
      timeout_(timeout),
      retryable_(retries),
      inFlight_(std::move(inFlight)) {}

bool JsonHttpAnalyticsEventWork::Retry() const { return retryable_.Retry(); }

void JsonHttpAnalyticsEventWork::Reset() {
    TrackEventWork::Reset();
    retryable_.Reset();
}

WorkStatus JsonHttpAnalyticsEventWork::ExecuteTask() {
    // A tree that cannot be written throws here; Execute turns that into FatalError.
    std::string body = JsonTreeWriter::ToString(Tree());
    // Declared ahead of params and the request, so it is destroyed after both.
    DiscardingWriter writer;
    http::Params params(url_, writer);
    params.method = http::Method::Post;
    params.contentType = "application/json";
    params.body = std::move(body);
    params.connectTimeout = connectTimeout_;
    params.timeout = timeout_;
    const std::shared_ptr<http::Request> request = requestFactory_.Create(params, session_);
    // Registered before the post starts: if the registry closes in between, the request is already
    // aborted when GetResponse runs. The scope ends only after the return value is computed, which
    // keeps the post abortable for its whole length.
    InFlightScope scope(inFlight_.get(), request);
    return WorkStatus(ResultOf(request->GetResponse().state));
}

WorkResult JsonHttpAnalyticsEventWork::ResultOf(http::State state) {
    switch (state) {
        case http::State::Success:
            return WorkResult::Success;
        case http::State::ConnectFailed:
        case http::State::HttpServerError:
        case http::State::SslError:
            return WorkResult::RetryableError;
        // A state not listed above is final, so a new one is not retried until it is added to the
        // cases.
        default:
            return WorkResult::FatalError;
    }
}

}  // namespace pmx
