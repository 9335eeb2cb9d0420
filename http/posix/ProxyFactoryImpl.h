#pragma once

#include <cstdint>

#include "http/ProxyFactory.h"

namespace pmx::http::posix {

// Hands out a ProxyImpl per call (so the settings are read once per session), each bounded by
// the sum of the four time-outs. Thread-safe.
class ProxyFactoryImpl : public ProxyFactory {
public:
    ProxyFactoryImpl(int32_t timeout1Ms, int32_t timeout2Ms, int32_t timeout3Ms,
                     int32_t timeout4Ms);

    std::shared_ptr<Proxy> GetProxy() override;

    int32_t TimeoutMs() const { return timeoutMs_; }

private:
    const int32_t timeoutMs_;
};

}  // namespace pmx::http::posix
