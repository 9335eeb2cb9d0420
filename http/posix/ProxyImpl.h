#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "http/Proxy.h"
#include "http/posix/ProxySettings.h"

namespace pmx::http::posix {

class AutomaticProxy;

// The machine's proxy settings, read once at construction, and the proxy they give each URL:
// a fixed server, or whatever the PAC file (configured or found by WPAD) answers, bounded by
// the time-out. Anything missing or failing means direct. Thread-safe; shared by all requests
// of a session.
class ProxyImpl : public Proxy {
public:
    // Reads the system settings.
    explicit ProxyImpl(int32_t timeoutMs);
    // Uses the given settings (absent: none at all).
    ProxyImpl(std::optional<ProxySettings> settings, int32_t timeoutMs);
    ~ProxyImpl() override;

    std::string GetProxyConfig() const override { return config_; }
    std::string GetProxyForUrl(const std::string& url) override;

private:
    // Constant after construction.
    const int32_t timeoutMs_;
    const std::optional<ProxySettings> settings_;
    const std::string config_;
    // The PAC source of the settings, if any; it keeps the fetched script for the session.
    const std::shared_ptr<AutomaticProxy> automatic_;
};

}  // namespace pmx::http::posix
