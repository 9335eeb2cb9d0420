#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "http/Proxy.h"

namespace pmx::http {

// A Proxy that asks another one once per scheme, host and port and then keeps the answer for
// its own life (one session), so that requests to an already answered server never wait for a
// PAC evaluation of another one. Threads asking for the same server while it is being answered
// wait for that answer instead of asking again. URLs that do not parse are passed on unanswered
// and uncached. Thread-safe; no lock is held while the other Proxy is asked.
class CachingProxy : public Proxy {
public:
    explicit CachingProxy(std::shared_ptr<Proxy> proxy);

    std::string GetProxyConfig() const override;
    std::string GetProxyForUrl(const std::string& url) override;

private:
    // One server's answer; `ready` once it is known.
    struct Answer {
        bool ready = false;
        bool failed = false;
        std::string proxyUrl;
    };

    // Constant after construction.
    const std::shared_ptr<Proxy> proxy_;

    // State below is protected by mutex_; answered_ announces every answer that became ready
    // or failed.
    std::mutex mutex_;
    std::condition_variable answered_;
    std::unordered_map<std::string, std::shared_ptr<Answer>> answers_;
};

}  // namespace pmx::http
