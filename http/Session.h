#pragma once

#include <memory>
#include <mutex>

namespace pmx::http {

class Proxy;
class RequestPool;

// What consecutive requests of one transfer share: a pool of finished requests (and so their
// connections) and one proxy resolver, so that proxy discovery runs once per session.
// Thread-safe: any number of threads may create requests from one session.
class Session {
public:
    // The pool may be empty: requests of such a session are never pooled.
    static std::shared_ptr<Session> Create(std::shared_ptr<RequestPool> pool);

    // Constant after construction.
    const std::shared_ptr<RequestPool>& GetPool() const { return pool_; }

    // Empty until the first pooled request of the session.
    std::shared_ptr<Proxy> GetProxy() const;
    void SetProxy(std::shared_ptr<Proxy> proxy);

    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

private:
    explicit Session(std::shared_ptr<RequestPool> pool);

    mutable std::mutex mutex_;
    const std::shared_ptr<RequestPool> pool_;
    // Protected by mutex_.
    std::shared_ptr<Proxy> proxy_;
};

}  // namespace pmx::http
