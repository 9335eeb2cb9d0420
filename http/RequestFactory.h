#pragma once

#include <memory>

#include "http/Params.h"

namespace pmx::http {

class Proxy;
class ProxyFactory;
class Request;
class Session;

// Hands out requests, fresh or drawn from a session's pool. Thread-safe as long as CreateImpl
// is. The proxy factory is held by reference and must outlive this factory.
class RequestFactory {
public:
    explicit RequestFactory(ProxyFactory& proxyFactory);
    virtual ~RequestFactory();

    // A fresh request with a new Proxy from the proxy factory.
    std::shared_ptr<Request> Create(const Params& params);
    // A fresh request using the given proxy.
    std::shared_ptr<Request> Create(const Params& params, std::shared_ptr<Proxy> proxy);
    // A request from the session's pool, returned to it when the last reference is dropped,
    // using the session's proxy (Session::GetProxy). Without a session, or with a session that
    // has no pool, the same as Create(params).
    std::shared_ptr<Request> Create(const Params& params, std::shared_ptr<Session> session);

    RequestFactory(const RequestFactory&) = delete;
    RequestFactory& operator=(const RequestFactory&) = delete;

protected:
    virtual std::shared_ptr<Request> CreateImpl(const Params& params,
                                                std::shared_ptr<Proxy> proxy) = 0;

private:
    ProxyFactory& proxyFactory_;
};

}  // namespace pmx::http
