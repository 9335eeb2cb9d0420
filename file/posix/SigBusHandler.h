#pragma once

#include <type_traits>
#include <utility>

#include <pthread.h>
#include <setjmp.h>

#include "file/InvalidMapException.h"

namespace pmx::file::posix {

// Runs a function that touches mapped memory so that a bus error it raises on this thread
// (the file behind the pages shrank, or the device failed) ends the function and throws
// InvalidMapException here, leaving the process and the signal mask as they were. Make one
// per guarded call, on the calling thread's stack. The function must not own objects with
// destructors while it may fault: the jump back skips them.
class SigBusHandler {
public:
    // std::bad_alloc when the process-wide handler is not installed.
    SigBusHandler();
    SigBusHandler(const SigBusHandler&) = delete;
    SigBusHandler& operator=(const SigBusHandler&) = delete;

    template <typename Function>
    auto Execute(Function&& function) -> decltype(function()) {
        Arm();
        // Saves the signal mask too: the jump restores it, so SIGBUS is unblocked again.
        if (sigsetjmp(jumpBuffer_, 1) != 0) {
            Disarm();
            throw InvalidMapException();
        }
        try {
            if constexpr (std::is_void_v<decltype(function())>) {
                function();
                Disarm();
            } else {
                auto result = function();
                Disarm();
                return result;
            }
        } catch (...) {
            Disarm();
            throw;
        }
    }

    template <typename Function>
    void ExecuteVoid(Function&& function) {
        Execute([&] { function(); });
    }

private:
    // Makes this guard the thread's jump target (std::bad_alloc on failure), remembering the
    // one it replaces; Disarm puts that one back.
    void Arm();
    void Disarm();

    pthread_key_t key_;
    void* outer_ = nullptr;
    sigjmp_buf jumpBuffer_;
};

}  // namespace pmx::file::posix
