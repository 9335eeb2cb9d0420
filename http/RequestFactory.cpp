#include "http/RequestFactory.h"

#include "http/PooledRequestWrapper.h"
#include "http/Proxy.h"
#include "http/ProxyFactory.h"
#include "http/RequestPool.h"
#include "http/Session.h"

namespace pmx::http {

RequestFactory::RequestFactory(ProxyFactory& proxyFactory) : proxyFactory_(proxyFactory) {}

RequestFactory::~RequestFactory() = default;

std::shared_ptr<Request> RequestFactory::Create(const Params& params) {
    return Create(params, proxyFactory_.GetProxy());
}

std::shared_ptr<Request> RequestFactory::Create(const Params& params,
                                                std::shared_ptr<Proxy> proxy) {
    return CreateImpl(params, std::move(proxy));
}

std::shared_ptr<Request> RequestFactory::Create(const Params& params,
                                                std::shared_ptr<Session> session) {
    if (!session || !session->GetPool()) return Create(params);
    const std::shared_ptr<RequestPool>& pool = session->GetPool();
    const std::shared_ptr<Proxy> proxy = session->GetProxy(proxyFactory_);
    std::shared_ptr<Request> request = pool->Acquire(params, proxy);
    if (!request) {
        request = CreateImpl(params, proxy);
        pool->Add(request, false);
    }
    return std::make_shared<PooledRequestWrapper>(std::move(request), pool);
}

}  // namespace pmx::http
