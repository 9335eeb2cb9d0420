#pragma once

#include <iosfwd>

#include "tools/get/GetOptions.h"

namespace pmx::tools {

// One run of pmx-get: assembles the engine, starts the transfer (or restores the one an earlier,
// interrupted run of the same request left suspended), follows it until it completes, fails or
// SIGINT/SIGTERM arrives, and answers the exit status (GetExitCode).
//
// Blocks SIGINT and SIGTERM in the calling thread before the engine starts its threads, so only
// the session sees them; call it from the main thread of a process that has no other threads.
class GetSession {
public:
    // JSON events go to `out`, progress and errors to `err`; `terminal` says whether `err` is
    // one.
    static int Run(const GetOptions& options, std::ostream& out, std::ostream& err, bool terminal);
};

}  // namespace pmx::tools
