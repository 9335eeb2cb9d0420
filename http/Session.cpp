#include "http/Session.h"

#include "http/Proxy.h"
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

void Session::SetProxy(std::shared_ptr<Proxy> proxy) {
    std::lock_guard<std::mutex> lock(mutex_);
    proxy_ = std::move(proxy);
}

}  // namespace pmx::http
