/*
 * One mutex guards both the flag and the set, so a request is either registered when Close walks
 * the set or meets closed_ in Add; none slips between the two.
 */
#include "engine/analytics/InFlightRequests.h"

#include "http/Request.h"

namespace pmx {

bool InFlightRequests::Add(const std::shared_ptr<http::Request>& request) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (closed_) {
        request->Abort();
        return false;
    }
    requests_.insert(request);
    return true;
}

void InFlightRequests::Remove(const std::shared_ptr<http::Request>& request) {
    std::lock_guard<std::mutex> lock(mutex_);
    requests_.erase(request);
}

void InFlightRequests::Close() {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
    for (const std::shared_ptr<http::Request>& request : requests_) request->Abort();
}

}  // namespace pmx
