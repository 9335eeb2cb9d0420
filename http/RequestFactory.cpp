/*
 * Routes each way of creating a request to CreateImpl, after WithTrust has put the factory's CA
 * file into a copy of the parameters. Only the session overload uses a pool, and it wraps the
 * result so that dropping it returns the member.
 */
#include "http/RequestFactory.h"

#include "http/PooledRequestWrapper.h"
#include "http/Proxy.h"
#include "http/ProxyFactory.h"
#include "http/RequestPool.h"
#include "http/Session.h"

namespace pmx::http {

RequestFactory::RequestFactory(ProxyFactory& proxyFactory, std::string caFile)
    : proxyFactory_(proxyFactory), caFile_(std::move(caFile)) {}

RequestFactory::~RequestFactory() = default;

std::shared_ptr<Request> RequestFactory::Create(const Params& params) {
    return Create(params, proxyFactory_.GetProxy());
}

std::shared_ptr<Request> RequestFactory::Create(const Params& params,
                                                std::shared_ptr<Proxy> proxy) {
    return CreateImpl(WithTrust(params), std::move(proxy));
}

std::shared_ptr<Request> RequestFactory::Create(const Params& params,
                                                std::shared_ptr<Session> session) {
    if (!session || !session->GetPool()) return Create(params);
    const std::shared_ptr<RequestPool>& pool = session->GetPool();
    const std::shared_ptr<Proxy> proxy = session->GetProxy(proxyFactory_);
    const Params trusted = WithTrust(params);
    std::shared_ptr<Request> request = pool->Acquire(trusted, proxy);
    if (!request) {
        // The new member is added as not available because this caller is about to use it; it
        // first becomes idle when the wrapper releases it.
        request = CreateImpl(trusted, proxy);
        pool->Add(request, false);
    }
    return std::make_shared<PooledRequestWrapper>(std::move(request), pool);
}

Params RequestFactory::WithTrust(const Params& params) const {
    Params trusted = params;
    // A non-empty factory file replaces the caller's; an empty one leaves the caller's choice in
    // place.
    if (!caFile_.empty()) trusted.caFile = caFile_;
    return trusted;
}

}  // namespace pmx::http
