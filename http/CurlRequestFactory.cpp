#include "http/CurlRequestFactory.h"

#include "http/CurlRequest.h"

namespace pmx::http {

std::shared_ptr<Request> CurlRequestFactory::CreateImpl(const Params& params,
                                                        std::shared_ptr<Proxy> proxy) {
    return std::make_shared<CurlRequest>(params, std::move(proxy));
}

}  // namespace pmx::http
