#pragma once

#include <string>

namespace pmx::http {

// Answers which proxy a URL should use. Implementations are immutable after construction, so a
// Proxy may be shared by every request of a session and called from any thread.
class Proxy {
public:
    virtual ~Proxy() = default;
    // A short description of the proxy configuration for logs ("http=host:3128;"), empty when
    // there is none.
    virtual std::string GetProxyConfig() const = 0;
    // A libcurl proxy URL ("http://host:3128", "socks5://host:1080"), empty for a direct
    // connection. Never fails: anything that goes wrong means direct.
    virtual std::string GetProxyForUrl(const std::string& url) = 0;

protected:
    Proxy() = default;
    Proxy(const Proxy&) = delete;
    Proxy& operator=(const Proxy&) = delete;
};

}  // namespace pmx::http
