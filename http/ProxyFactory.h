#pragma once

#include <memory>

namespace pmx::http {

class Proxy;

// Hands out a new Proxy, reading the system settings afresh each time. Thread-safe.
class ProxyFactory {
public:
    virtual ~ProxyFactory() = default;
    virtual std::shared_ptr<Proxy> GetProxy() = 0;

protected:
    ProxyFactory() = default;
    ProxyFactory(const ProxyFactory&) = delete;
    ProxyFactory& operator=(const ProxyFactory&) = delete;
};

}  // namespace pmx::http
