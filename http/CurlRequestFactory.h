#pragma once

#include <string>

#include "http/RequestFactory.h"

namespace pmx::http {

class CurlShare;

// Hands out CurlRequests that share their TLS sessions (CurlShare), so that a request's first
// connection to a server another request already reached resumes that session instead of
// running a full handshake. Thread-safe.
class CurlRequestFactory : public RequestFactory {
public:
    // Throws std::runtime_error when libcurl gives no share handle.
    explicit CurlRequestFactory(ProxyFactory& proxyFactory, std::string caFile = {});

protected:
    std::shared_ptr<Request> CreateImpl(const Params& params,
                                        std::shared_ptr<Proxy> proxy) override;

private:
    const std::shared_ptr<CurlShare> share_;
};

}  // namespace pmx::http
