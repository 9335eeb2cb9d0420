#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "http/Proxy.h"

namespace pmx::http::posix {

// Asks one PAC source (a script, or the URL of one) which proxy a URL should use. Each call is
// bounded by the time-out (fetching and evaluating together; 0: no limit) and anything that
// goes wrong answers direct. A fetched script is kept, as is a failed fetch, for the object's
// life (one session). Thread-safe; evaluations run on the calling thread.
class AutomaticProxy : public Proxy {
public:
    static std::shared_ptr<AutomaticProxy> FromUrl(std::string pacUrl, int32_t timeoutMs);
    static std::shared_ptr<AutomaticProxy> FromScript(std::string pacScript, int32_t timeoutMs);

    // Always empty: the configuration is described by whoever chose the PAC source.
    std::string GetProxyConfig() const override { return {}; }
    std::string GetProxyForUrl(const std::string& url) override;

    // The largest PAC file accepted.
    static constexpr std::size_t kMaxScriptBytes = 1024 * 1024;

private:
    AutomaticProxy(std::optional<std::string> pacUrl, std::optional<std::string> pacScript,
                   int32_t timeoutMs);

    using Clock = std::chrono::steady_clock;
    // The script, fetched on first use; empty when it cannot be had.
    std::string Script(std::optional<Clock::time_point> deadline);

    // Constant after construction.
    const std::optional<std::string> pacUrl_;
    const int32_t timeoutMs_;

    // Protected by mutex_, which is held while the script is fetched.
    std::mutex mutex_;
    std::optional<std::string> pacScript_;
};

}  // namespace pmx::http::posix
