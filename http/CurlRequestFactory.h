#pragma once

#include <string>
#include <utility>

#include "http/RequestFactory.h"

namespace pmx::http {

// Hands out CurlRequests. Thread-safe.
class CurlRequestFactory : public RequestFactory {
public:
    explicit CurlRequestFactory(ProxyFactory& proxyFactory, std::string caFile = {})
        : RequestFactory(proxyFactory, std::move(caFile)) {}

protected:
    std::shared_ptr<Request> CreateImpl(const Params& params,
                                        std::shared_ptr<Proxy> proxy) override;
};

}  // namespace pmx::http
