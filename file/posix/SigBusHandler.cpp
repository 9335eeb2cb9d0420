#include "file/posix/SigBusHandler.h"

#include <atomic>
#include <cstring>

#include "file/InvalidMapException.h"
#include "file/UnknownException.h"
#include "file/posix/SigBusHandlerSeed.h"

namespace pmx::file::posix {

namespace {

// Initial-exec: the handler reads it without the lazy allocation a dynamic TLS access may do.
[[gnu::tls_model("initial-exec")]] thread_local sigjmp_buf* armedTarget = nullptr;

struct CopyState {
    void* target;
    const void* source;
    std::size_t length;
};

void CopyStep(void* state) noexcept {
    const auto* copy = static_cast<const CopyState*>(state);
    std::memcpy(copy->target, copy->source, copy->length);
}

}  // namespace

void SigBusHandler::Run(Step step, void* state) {
    if (!SigBusHandlerSeed::Current()) throw UnknownException();
    sigjmp_buf target;
    // Saves the signal mask too: the jump restores it, so SIGBUS is unblocked again.
    if (sigsetjmp(target, 1) != 0) {
        armedTarget = nullptr;
        throw InvalidMapException();
    }
    armedTarget = &target;
    // The handler must see the target armed before the step's first access, and armed until
    // its last: keep the compiler from moving either across the step.
    std::atomic_signal_fence(std::memory_order_seq_cst);
    step(state);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    armedTarget = nullptr;
}

void SigBusHandler::Copy(void* target, const void* source, std::size_t length) {
    CopyState state{target, source, length};
    Run(CopyStep, &state);
}

sigjmp_buf* SigBusHandler::ArmedTarget() noexcept { return armedTarget; }

}  // namespace pmx::file::posix
