#pragma once

#include <cstddef>

#include <setjmp.h>

namespace pmx::file::posix {

// Runs a step that touches mapped memory so that a bus error it raises on this thread (the
// file behind the pages shrank, or the device failed) ends the step and throws
// InvalidMapException from Run, leaving the process and the signal mask as they were.
//
// The step is left by a jump out of the signal handler, which skips whatever it would have
// undone on the way out. So a step must be a plain loop over bytes that owns nothing: no
// objects with destructors, no locks, no allocation, no exceptions (the type says noexcept).
// It keeps its results in `state`, plain data owned by the caller. Guards do not nest on one
// thread; guards on different threads are independent (one jump target per thread).
class SigBusHandler {
public:
    using Step = void (*)(void* state) noexcept;

    // UnknownException when the process-wide handler is not installed.
    static void Run(Step step, void* state);
    // memcpy under the guard.
    static void Copy(void* target, const void* source, std::size_t length);

    // The jump target of the guard running on the calling thread, or null. Async-signal-safe:
    // for the process-wide handler.
    static sigjmp_buf* ArmedTarget() noexcept;
};

}  // namespace pmx::file::posix
