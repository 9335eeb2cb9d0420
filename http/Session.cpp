/*
 * Holds a session's pool and creates its proxy on first demand. One thread runs the discovery
 * outside the lock, while others wait on madeProxy_ until discovering_ clears.
 */
#include "http/Session.h"

#include "http/CachingProxy.h"
#include "http/Proxy.h"
#include "http/ProxyFactory.h"
#include "http/RequestPool.h"

namespace pmx::http {

std::shared_ptr<Session> Session::Create(std::shared_ptr<RequestPool> pool) {
    return std::shared_ptr<Session>(new Session(std::move(pool)));
}

Session::Session(std::shared_ptr<RequestPool> pool) : pool_(std::move(pool)) {}

std::shared_ptr<Proxy> Session::GetProxy() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return proxy_;
}

std::shared_ptr<Proxy> Session::GetProxy(ProxyFactory& factory) {
    {
        std::unique_lock<std::mutex> lock(mutex_);
        // After a failed discovery, the first waiter to get the lock sets discovering_ again and
        // retries; the rest go on waiting.
        madeProxy_.wait(lock, [&] { return proxy_ || !discovering_; });
        if (proxy_) return proxy_;
        discovering_ = true;
    }
    std::shared_ptr<Proxy> proxy;
    try {
        proxy = std::make_shared<CachingProxy>(factory.GetProxy());
    } catch (...) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Without this reset, waiting threads and later callers would block forever on a
            // discovery that has ended.
            discovering_ = false;
        }
        madeProxy_.notify_all();
        throw;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        proxy_ = proxy;
        discovering_ = false;
    }
    madeProxy_.notify_all();
    return proxy;
}

}  // namespace pmx::http
