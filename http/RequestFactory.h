#pragma once

#include <memory>
#include <string>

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
    // `caFile`, when not empty, goes into the parameters of every request handed out (see
    // Params::caFile), so that no https request of the factory trusts anything else.
    explicit RequestFactory(ProxyFactory& proxyFactory, std::string caFile = {});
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
    // The parameters with the factory's CA file.
    Params WithTrust(const Params& params) const;

    ProxyFactory& proxyFactory_;
    const std::string caFile_;
};

}  // namespace pmx::http
