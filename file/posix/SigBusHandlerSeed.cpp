#include "file/posix/SigBusHandlerSeed.h"

#include <atomic>

#include <setjmp.h>

namespace pmx::file::posix {

namespace {

std::atomic<SigBusHandlerSeed*> currentSeed{nullptr};

void PassOn(const struct sigaction& previous, int signal, siginfo_t* info, void* context) {
    if (previous.sa_flags & SA_SIGINFO) {
        if (previous.sa_sigaction) previous.sa_sigaction(signal, info, context);
        return;
    }
    if (previous.sa_handler == SIG_IGN) return;
    if (previous.sa_handler == SIG_DFL) {
        // Back to the default action; re-raising (or returning to the faulting access) ends
        // the process the way it would have ended without us.
        sigaction(SIGBUS, &previous, nullptr);
        raise(signal);
        return;
    }
    previous.sa_handler(signal);
}

extern "C" void HandleSigBus(int signal, siginfo_t* info, void* context) {
    SigBusHandlerSeed* seed = currentSeed.load();
    if (!seed) return;
    if (void* target = pthread_getspecific(seed->Key())) {
        // Restores the signal mask saved with the jump target, so SIGBUS is not left blocked.
        siglongjmp(*static_cast<sigjmp_buf*>(target), 1);
    }
    PassOn(seed->PreviousAction(), signal, info, context);
}

}  // namespace

SigBusHandlerSeed globalSigBusHandlerSeed;

SigBusHandlerSeed::SigBusHandlerSeed() {
    keyCreated_ = pthread_key_create(&key_, nullptr) == 0;
    if (!keyCreated_) return;
    outer_ = currentSeed.exchange(this);
    struct sigaction action {};
    action.sa_sigaction = HandleSigBus;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    installed_ = sigaction(SIGBUS, &action, &previousAction_) == 0;
    if (!installed_) currentSeed.store(outer_);
}

SigBusHandlerSeed::~SigBusHandlerSeed() {
    if (installed_) {
        sigaction(SIGBUS, &previousAction_, nullptr);
        currentSeed.store(outer_);
    }
    if (keyCreated_) pthread_key_delete(key_);
}

SigBusHandlerSeed* SigBusHandlerSeed::Current() {
    SigBusHandlerSeed* seed = currentSeed.load();
    return seed && seed->installed_ ? seed : nullptr;
}

}  // namespace pmx::file::posix
