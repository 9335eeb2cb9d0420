#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "http/Proxy.h"
#include "http/ProxyFactory.h"

namespace pmx::test {

// A proxy that always answers "direct", whatever the machine's settings say, and optionally a
// fixed proxy URL instead.
class FixedProxy : public http::Proxy {
public:
    explicit FixedProxy(std::string proxyUrl = "", std::string config = "")
        : proxyUrl_(std::move(proxyUrl)), config_(std::move(config)) {}
    std::string GetProxyConfig() const override { return config_; }
    std::string GetProxyForUrl(const std::string&) override { return proxyUrl_; }

private:
    const std::string proxyUrl_;
    const std::string config_;
};

// Hands out FixedProxy objects, so tests never depend on the machine's proxy settings, and
// counts how often it was asked. Thread-safe.
class DirectProxyFactory : public http::ProxyFactory {
public:
    explicit DirectProxyFactory(std::string proxyUrl = "") : proxyUrl_(std::move(proxyUrl)) {}
    std::shared_ptr<http::Proxy> GetProxy() override {
        ++calls_;
        return std::make_shared<FixedProxy>(proxyUrl_);
    }
    int Calls() const { return calls_; }

private:
    const std::string proxyUrl_;
    std::atomic<int> calls_{0};
};

}  // namespace pmx::test
