/*
 * Gives every request the factory makes the same share object, which each request co-owns, so the
 * share outlives the factory for as long as a request holds it.
 */
#include "http/CurlRequestFactory.h"

#include <utility>

#include "http/CurlRequest.h"
#include "http/CurlShare.h"

namespace pmx::http {

CurlRequestFactory::CurlRequestFactory(ProxyFactory& proxyFactory, std::string caFile)
    : RequestFactory(proxyFactory, std::move(caFile)), share_(std::make_shared<CurlShare>()) {}

std::shared_ptr<Request> CurlRequestFactory::CreateImpl(const Params& params,
                                                        std::shared_ptr<Proxy> proxy) {
    return std::make_shared<CurlRequest>(params, std::move(proxy), share_);
}

}  // namespace pmx::http
