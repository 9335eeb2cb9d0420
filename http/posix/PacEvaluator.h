#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

namespace pmx::http::posix {

// Runs one proxy auto-configuration script in this process: in a fresh JavaScript heap capped at
// kMemoryLimit, with nothing but the language, the standard PAC helper functions and name
// lookups, and with bytecode interrupted at the deadline. Native built-ins are not interrupted,
// so only the PAC helper program calls this, in a process of its own that PacScript kills at the
// deadline. Each call has its own heap; calls on different threads do not interfere.
class PacEvaluator {
public:
    using Clock = std::chrono::steady_clock;

    // What FindProxyForURL(url, host) of `script` answers ("PROXY h:p; DIRECT"); empty when the
    // script fails, answers something other than a string, or runs past `deadline` (no deadline:
    // no limit).
    static std::string FindProxyForUrl(const std::string& script, const std::string& url,
                                       const std::string& host,
                                       std::optional<Clock::time_point> deadline);

    // The most memory one evaluation may use.
    static constexpr std::size_t kMemoryLimit = 64 * 1024 * 1024;
};

}  // namespace pmx::http::posix
