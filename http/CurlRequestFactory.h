#pragma once

#include "http/RequestFactory.h"

namespace pmx::http {

// Hands out CurlRequests. Thread-safe.
class CurlRequestFactory : public RequestFactory {
public:
    explicit CurlRequestFactory(ProxyFactory& proxyFactory) : RequestFactory(proxyFactory) {}

protected:
    std::shared_ptr<Request> CreateImpl(const Params& params,
                                        std::shared_ptr<Proxy> proxy) override;
};

}  // namespace pmx::http
