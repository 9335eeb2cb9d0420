#include "file/posix/SigBusHandlerSeed.h"

#include <atomic>

#include <setjmp.h>

#include "file/posix/SigBusHandler.h"

namespace pmx::file::posix {

namespace {

std::atomic<SigBusHandlerSeed*> currentSeed{nullptr};

struct sigaction DefaultAction() {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    return action;
}

void TakeDefaultAction(int signal) {
    const struct sigaction action = DefaultAction();
    sigaction(signal, &action, nullptr);
    // Returning re-runs a faulting access, which now ends the process; a signal sent by
    // another process is raised again to the same end.
    raise(signal);
}

void PassOn(const struct sigaction& previous, int signal, siginfo_t* info, void* context) {
    if (previous.sa_flags & SA_SIGINFO) {
        if (!previous.sa_sigaction) return TakeDefaultAction(signal);
        return previous.sa_sigaction(signal, info, context);
    }
    if (previous.sa_handler == SIG_DFL) return TakeDefaultAction(signal);
    if (previous.sa_handler == SIG_IGN) {
        // The kernel does not let a fault be ignored: returning would re-run the access forever.
        if (info && info->si_code > 0) TakeDefaultAction(signal);
        return;
    }
    previous.sa_handler(signal);
}

extern "C" void HandleSigBus(int signal, siginfo_t* info, void* context) {
    if (sigjmp_buf* target = SigBusHandler::ArmedTarget()) {
        // Restores the signal mask saved with the jump target, so SIGBUS is not left blocked.
        siglongjmp(*target, 1);
    }
    const SigBusHandlerSeed* seed = currentSeed.load();
    PassOn(seed ? seed->PassOnAction() : DefaultAction(), signal, info, context);
}

bool IsOurs(const struct sigaction& action) {
    return (action.sa_flags & SA_SIGINFO) && action.sa_sigaction == HandleSigBus;
}

}  // namespace

SigBusHandlerSeed globalSigBusHandlerSeed;

SigBusHandlerSeed::SigBusHandlerSeed() {
    SigBusHandlerSeed* const outer = currentSeed.load();
    struct sigaction action {};
    action.sa_sigaction = HandleSigBus;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    if (sigaction(SIGBUS, &action, &previousAction_) != 0) return;
    installed_ = true;
    outer_ = outer;
    if (!IsOurs(previousAction_)) {
        passOnAction_ = previousAction_;
    } else {
        passOnAction_ = outer ? outer->passOnAction_ : DefaultAction();
    }
    currentSeed.store(this);
}

SigBusHandlerSeed::~SigBusHandlerSeed() {
    if (!installed_) return;
    sigaction(SIGBUS, &previousAction_, nullptr);
    currentSeed.store(outer_);
}

SigBusHandlerSeed* SigBusHandlerSeed::Current() { return currentSeed.load(); }

}  // namespace pmx::file::posix
