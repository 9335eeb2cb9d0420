/*
 * Forwards each call unchanged to the pooled member and hands the member back on destruction.
 */
#include "http/PooledRequestWrapper.h"

#include "http/Proxy.h"
#include "http/RequestPool.h"

namespace pmx::http {

PooledRequestWrapper::PooledRequestWrapper(std::shared_ptr<Request> request,
                                           std::shared_ptr<RequestPool> pool)
    : request_(std::move(request)), pool_(std::move(pool)) {}

PooledRequestWrapper::~PooledRequestWrapper() {
    try {
        // Runs before request_ and pool_ are destroyed, so both are still valid. A member released
        // while running is not stopped here; its Reset refuses when the pool next tries to reuse
        // it.
        pool_->Release(request_);
    } catch (...) {
        // The member just stays out of the pool; a destructor must not throw.
    }
}

Status PooledRequestWrapper::GetResponse() { return request_->GetResponse(); }

Status PooledRequestWrapper::GetStatus() const { return request_->GetStatus(); }

void PooledRequestWrapper::Abort() { request_->Abort(); }

bool PooledRequestWrapper::Reset(const Params& params, std::shared_ptr<Proxy> proxy) {
    return request_->Reset(params, std::move(proxy));
}

}  // namespace pmx::http
