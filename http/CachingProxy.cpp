/*
 * Remembers the proxy answer per server, so the wrapped Proxy is asked about a parsed URL only
 * when no answer is stored or under way. The first thread to miss puts an unfinished entry in the
 * map and asks without the lock, while later ones wait on that entry. A failed question removes
 * its entry and rethrows to the asker, and the waiters start over.
 */
#include "http/CachingProxy.h"

#include <Poco/Exception.h>
#include <Poco/String.h>
#include <Poco/URI.h>

namespace pmx::http {

namespace {

// "scheme://host:port" of the URL, lower case; empty when it does not parse.
std::string ServerOf(const std::string& url) {
    try {
        const Poco::URI uri(url);
        if (uri.getHost().empty()) return {};
        // getPort gives the scheme's default port, so an http URL without a port and one with :80
        // share a key.
        return Poco::toLower(uri.getScheme() + "://" + uri.getHost() + ":" +
                             std::to_string(uri.getPort()));
    } catch (const Poco::Exception&) {
        return {};
    }
}

}  // namespace

CachingProxy::CachingProxy(std::shared_ptr<Proxy> proxy) : proxy_(std::move(proxy)) {}

std::string CachingProxy::GetProxyConfig() const { return proxy_->GetProxyConfig(); }

std::string CachingProxy::GetProxyForUrl(const std::string& url) {
    const std::string server = ServerOf(url);
    if (server.empty()) return proxy_->GetProxyForUrl(url);
    std::shared_ptr<Answer> answer;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            const auto found = answers_.find(server);
            if (found == answers_.end()) {
                answer = std::make_shared<Answer>();
                answers_.emplace(server, answer);
                break;  // this thread asks
            }
            // Holds its own reference, because the asker erases a failed entry from the map while
            // this thread waits on it.
            const std::shared_ptr<Answer> known = found->second;
            answered_.wait(lock, [&] { return known->ready || known->failed; });
            if (known->ready) return known->proxyUrl;
            // The thread that asked failed and gave the entry up: ask anew.
        }
    }
    std::string proxyUrl;
    try {
        proxyUrl = proxy_->GetProxyForUrl(url);
    } catch (...) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            answer->failed = true;
            // Erased in the same locked step that marks it failed, so a woken waiter cannot find
            // it again.
            answers_.erase(server);
        }
        answered_.notify_all();
        throw;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        answer->proxyUrl = proxyUrl;
        answer->ready = true;
    }
    answered_.notify_all();
    return proxyUrl;
}

}  // namespace pmx::http
