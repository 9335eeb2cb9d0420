#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace pmx::http::posix {

// Runs proxy auto-configuration scripts. A script comes from the network, so it gets nothing
// but the language and the standard PAC helper functions (no file or process access; name
// lookups only), a fresh JavaScript heap with a memory cap, and a hard deadline: it runs in a
// child process of its own that the calling thread waits for and kills at the deadline (the
// engine's own time-out cannot stop a long native built-in call). Nothing is left running when
// a call returns. Thread-safe.
class PacScript {
public:
    using Clock = std::chrono::steady_clock;

    // What FindProxyForURL(url, host) of `script` answers ("PROXY h:p; DIRECT"); empty when
    // the script fails, answers something other than a string, or runs past `deadline`
    // (no deadline: no limit).
    static std::string FindProxyForUrl(const std::string& script, const std::string& url,
                                       std::optional<Clock::time_point> deadline);

    // The most memory one evaluation may use.
    static constexpr std::size_t kMemoryLimit = 64 * 1024 * 1024;
    // The longest answer taken from a script.
    static constexpr std::size_t kMaxAnswerBytes = 64 * 1024;
};

}  // namespace pmx::http::posix
