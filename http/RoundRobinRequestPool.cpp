#include "http/RoundRobinRequestPool.h"

#include "http/Proxy.h"
#include "http/Request.h"

namespace pmx::http {

std::shared_ptr<RoundRobinRequestPool> RoundRobinRequestPool::Create() {
    return std::shared_ptr<RoundRobinRequestPool>(new RoundRobinRequestPool());
}

void RoundRobinRequestPool::Add(std::shared_ptr<Request> request, bool available) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    const bool inserted = members_.insert(request).second;
    if (inserted && available) PushAvailable(request);
}

std::shared_ptr<Request> RoundRobinRequestPool::Acquire(const Params& params,
                                                        std::shared_ptr<Proxy> proxy) {
    for (;;) {
        std::shared_ptr<Request> request;
        {
            std::lock_guard<std::recursive_mutex> lock(mutex_);
            if (availableQueue_.empty()) return nullptr;
            request = PopAvailable();
        }
        // Taken out of the queue, the member is this caller's alone; its reset asks the proxy,
        // which may take as long as a PAC evaluation, so it runs without the pool's lock.
        if (request->Reset(params, proxy)) return request;
        // Still running (released while in flight): the pool gives it up.
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        members_.erase(request);
    }
}

void RoundRobinRequestPool::Release(std::shared_ptr<Request> request) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (members_.count(request) != 0) PushAvailable(request);
}

void RoundRobinRequestPool::PushAvailable(const std::shared_ptr<Request>& request) {
    if (!availableSet_.insert(request).second) return;
    try {
        availableQueue_.push_back(request);
    } catch (...) {
        availableSet_.erase(request);
        throw;
    }
}

std::shared_ptr<Request> RoundRobinRequestPool::PopAvailable() {
    std::shared_ptr<Request> request = std::move(availableQueue_.front());
    availableQueue_.pop_front();
    availableSet_.erase(request);
    return request;
}

}  // namespace pmx::http
