#pragma once

#include <signal.h>

namespace pmx::file::posix {

// Installs the process-wide bus-error handler. A SIGBUS raised on a thread inside a guarded
// access (SigBusHandler) jumps back to that guard; any other SIGBUS gets the action that was
// in force before the first seed, as if this layer did not exist: a previous handler is
// called, and otherwise the default action ends the process (a fault cannot be ignored). With
// no seed in charge (after the last one is gone, through a handler that chained to ours), the
// default action runs. One global seed is built before main and destroyed at exit; the most
// recently built seed is the one in charge (tests build their own in a child process). Build
// and destroy seeds on one thread only, innermost first, while no guard is running.
class SigBusHandlerSeed {
public:
    SigBusHandlerSeed();
    ~SigBusHandlerSeed();
    SigBusHandlerSeed(const SigBusHandlerSeed&) = delete;
    SigBusHandlerSeed& operator=(const SigBusHandlerSeed&) = delete;

    // True when the handler was installed.
    bool IsInstalled() const { return installed_; }
    // The action this seed replaced, put back when it is destroyed.
    const struct sigaction& PreviousAction() const { return previousAction_; }
    // The action a bus error outside any guard gets: the previous action, or, when that was
    // our own handler (a seed built over another), what the outer seed passes on.
    const struct sigaction& PassOnAction() const { return passOnAction_; }

    // The seed in charge, or null. Async-signal-safe.
    static SigBusHandlerSeed* Current();

private:
    bool installed_ = false;
    struct sigaction previousAction_ {};
    struct sigaction passOnAction_ {};
    SigBusHandlerSeed* outer_ = nullptr;  // the seed in charge before this one
};

extern SigBusHandlerSeed globalSigBusHandlerSeed;

}  // namespace pmx::file::posix
