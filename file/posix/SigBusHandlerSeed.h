#pragma once

#include <pthread.h>
#include <signal.h>

namespace pmx::file::posix {

// Installs the process-wide bus-error handler that turns a SIGBUS raised inside a guarded
// access (SigBusHandler) into a jump back to that guard, and passes every other SIGBUS on to
// the action that was in force before. One global seed is built before main and destroyed at
// exit; the most recently built seed is the one in charge (tests build their own in a child
// process). Build and destroy seeds on one thread only, while no guard is running.
class SigBusHandlerSeed {
public:
    SigBusHandlerSeed();
    ~SigBusHandlerSeed();
    SigBusHandlerSeed(const SigBusHandlerSeed&) = delete;
    SigBusHandlerSeed& operator=(const SigBusHandlerSeed&) = delete;

    // True when both the handler and the per-thread key were set up.
    bool IsInstalled() const { return installed_; }
    // Holds, per thread, the jump target of the guard running on that thread (or null).
    pthread_key_t Key() const { return key_; }
    const struct sigaction& PreviousAction() const { return previousAction_; }

    // The seed in charge, or null.
    static SigBusHandlerSeed* Current();

private:
    bool installed_ = false;
    bool keyCreated_ = false;
    pthread_key_t key_{};
    struct sigaction previousAction_ {};
    SigBusHandlerSeed* outer_ = nullptr;  // the seed in charge before this one
};

extern SigBusHandlerSeed globalSigBusHandlerSeed;

}  // namespace pmx::file::posix
