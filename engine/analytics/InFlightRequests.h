#pragma once

#include <memory>
#include <mutex>
#include <unordered_set>

namespace pmx {

namespace http {
class Request;
}

// The analytics posts under way, so that a manager being destroyed can end them at once
// instead of waiting out their time-outs on an unreachable endpoint.
//
// Thread-safe. Shared by a manager and its event works.
class InFlightRequests {
public:
    InFlightRequests() = default;
    InFlightRequests(const InFlightRequests&) = delete;
    InFlightRequests& operator=(const InFlightRequests&) = delete;

    // Registers a request about to run. Once closed, aborts it instead, so that it returns at
    // once when run; returns false then.
    bool Add(const std::shared_ptr<http::Request>& request);
    void Remove(const std::shared_ptr<http::Request>& request);
    // Aborts every registered request and every one added from now on.
    void Close();

private:
    std::mutex mutex_;
    // Protected by mutex_.
    bool closed_ = false;
    std::unordered_set<std::shared_ptr<http::Request>> requests_;
};

}  // namespace pmx
