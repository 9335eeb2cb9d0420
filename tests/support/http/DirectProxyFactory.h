#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "http/Proxy.h"
#include "http/ProxyFactory.h"

namespace pmx::test {

// A proxy that always answers "direct", whatever the machine's settings say, and optionally a
// fixed proxy URL instead; counts its answers in `lookups` when given one.
class FixedProxy : public http::Proxy {
public:
    explicit FixedProxy(std::string proxyUrl = "", std::string config = "",
                        std::shared_ptr<std::atomic<int>> lookups = nullptr)
        : proxyUrl_(std::move(proxyUrl)),
          config_(std::move(config)),
          lookups_(std::move(lookups)) {}
    std::string GetProxyConfig() const override { return config_; }
    std::string GetProxyForUrl(const std::string&) override {
        if (lookups_) ++*lookups_;
        return proxyUrl_;
    }

private:
    const std::string proxyUrl_;
    const std::string config_;
    const std::shared_ptr<std::atomic<int>> lookups_;
};

// Hands out FixedProxy objects, so tests never depend on the machine's proxy settings, and
// counts how often it was asked and how often its proxies were. Thread-safe.
class DirectProxyFactory : public http::ProxyFactory {
public:
    explicit DirectProxyFactory(std::string proxyUrl = "") : proxyUrl_(std::move(proxyUrl)) {}
    std::shared_ptr<http::Proxy> GetProxy() override {
        ++calls_;
        return std::make_shared<FixedProxy>(proxyUrl_, "", lookups_);
    }
    int Calls() const { return calls_; }
    // Answers given by all the proxies handed out.
    int Lookups() const { return *lookups_; }

private:
    const std::string proxyUrl_;
    std::atomic<int> calls_{0};
    const std::shared_ptr<std::atomic<int>> lookups_ = std::make_shared<std::atomic<int>>(0);
};

}  // namespace pmx::test
