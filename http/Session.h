#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>

namespace pmx::http {

class Proxy;
class ProxyFactory;
class RequestPool;

// What consecutive requests of one transfer share: a pool of finished requests (and so their
// connections) and one proxy resolver, so that proxy discovery runs once per session and each
// server's proxy is looked up once. Thread-safe: any number of threads may create requests from
// one session.
class Session {
public:
    // The pool may be empty: requests of such a session are never pooled.
    static std::shared_ptr<Session> Create(std::shared_ptr<RequestPool> pool);

    // Constant after construction.
    const std::shared_ptr<RequestPool>& GetPool() const { return pool_; }

    // Empty until the first pooled request of the session.
    std::shared_ptr<Proxy> GetProxy() const;
    // The session's proxy: on first use, `factory`'s proxy wrapped so that it answers each
    // server once (CachingProxy). The factory is asked by one thread only, without a lock held;
    // threads that ask meanwhile wait for its proxy. If the factory throws, the exception
    // reaches the thread that asked, and a later call asks again.
    std::shared_ptr<Proxy> GetProxy(ProxyFactory& factory);

    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

private:
    explicit Session(std::shared_ptr<RequestPool> pool);

    const std::shared_ptr<RequestPool> pool_;

    // State below is protected by mutex_; madeProxy_ announces the end of every discovery.
    mutable std::mutex mutex_;
    std::condition_variable madeProxy_;
    std::shared_ptr<Proxy> proxy_;
    bool discovering_ = false;
};

}  // namespace pmx::http
