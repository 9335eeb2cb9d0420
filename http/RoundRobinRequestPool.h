#pragma once

#include <deque>
#include <memory>
#include <mutex>
#include <unordered_set>

#include "http/RequestPool.h"

namespace pmx::http {

// A pool that reuses the member released longest ago first, so every connection of the pool
// stays in use. Grows to the largest number of requests in flight at once, never shrinks
// (except for members found still running, which it forgets). Thread-safe; the pool's lock is
// never held while a member is reset (which asks the proxy) or called in any other way.
class RoundRobinRequestPool : public RequestPool {
public:
    static std::shared_ptr<RoundRobinRequestPool> Create();

    void Add(std::shared_ptr<Request> request, bool available) override;
    std::shared_ptr<Request> Acquire(const Params& params, std::shared_ptr<Proxy> proxy) override;
    void Release(std::shared_ptr<Request> request) override;

private:
    RoundRobinRequestPool() = default;

    void PushAvailable(const std::shared_ptr<Request>& request);
    std::shared_ptr<Request> PopAvailable();

    // State below is protected by mutex_. availableSet_ and availableQueue_ always hold the
    // same requests, all of them members.
    std::recursive_mutex mutex_;
    std::unordered_set<std::shared_ptr<Request>> members_;
    std::unordered_set<std::shared_ptr<Request>> availableSet_;
    std::deque<std::shared_ptr<Request>> availableQueue_;
};

}  // namespace pmx::http
