#include "http/posix/ProxyFactoryImpl.h"

#include <algorithm>
#include <limits>

#include "http/posix/ProxyImpl.h"

namespace pmx::http::posix {

namespace {

int32_t Sum(int64_t a, int64_t b, int64_t c, int64_t d) {
    return static_cast<int32_t>(std::clamp<int64_t>(
        a + b + c + d, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

}  // namespace

ProxyFactoryImpl::ProxyFactoryImpl(int32_t timeout1Ms, int32_t timeout2Ms, int32_t timeout3Ms,
                                   int32_t timeout4Ms)
    : timeoutMs_(Sum(timeout1Ms, timeout2Ms, timeout3Ms, timeout4Ms)) {}

std::shared_ptr<Proxy> ProxyFactoryImpl::GetProxy() {
    return std::make_shared<ProxyImpl>(timeoutMs_);
}

}  // namespace pmx::http::posix
