#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

namespace pmx::http::posix {

// Runs proxy auto-configuration scripts. A script comes from the network, so it gets nothing
// but the language and the standard PAC helper functions (no file or process access; name
// lookups only), a fresh JavaScript heap with a memory cap, and a hard deadline: it runs in the
// PAC helper program, a process of its own started with posix_spawn for each evaluation, which
// the calling thread waits for and kills at the deadline (the engine's own time-out cannot stop
// a long native built-in call). The helper gets nothing of this process but its own channel, so
// evaluations on other threads never wait for each other. Nothing is left running when a call
// returns. Thread-safe.
//
// Where the helper program is found, first match wins:
//   1. the path in the environment variable PMX_PAC_HELPER, when set and not empty;
//   2. "pmx_pac_helper" beside the running executable: where an installed program ships it;
//   3. the helper this build made (its absolute path is built in): for tests and tools run from
//      the build tree.
// Without a helper every evaluation answers empty, that is direct.
class PacScript {
public:
    using Clock = std::chrono::steady_clock;

    // What FindProxyForURL(url, host) of `script` answers ("PROXY h:p; DIRECT"); empty when
    // the script fails, answers something other than a string, or runs past `deadline`
    // (no deadline: no limit).
    static std::string FindProxyForUrl(const std::string& script, const std::string& url,
                                       std::optional<Clock::time_point> deadline);

    // The helper program the next evaluation will run (see above).
    static std::string HelperPath();

    // The longest answer taken from a script.
    static constexpr std::size_t kMaxAnswerBytes = 64 * 1024;
};

}  // namespace pmx::http::posix
