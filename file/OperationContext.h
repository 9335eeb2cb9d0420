#pragma once

#include <memory>
#include <mutex>

namespace pmx::file {

// The one recursive lock that serialises descriptor I/O, extent changes and flushes of every
// shared file opened with it. A file system creates exactly one and hands it to every file that
// asks for it, so the lock spans files, not just one file. Always held through a shared pointer.
class OperationContext {
public:
    static std::shared_ptr<OperationContext> Create();

    OperationContext(const OperationContext&) = delete;
    OperationContext& operator=(const OperationContext&) = delete;

    std::recursive_mutex& Mutex() { return mutex_; }

    // Holds the context's lock for the lifetime of the result; an empty lock when there is no
    // context (files opened without one take no lock).
    static std::unique_lock<std::recursive_mutex> LockIfAny(
        const std::shared_ptr<OperationContext>& context);

private:
    OperationContext() = default;

    std::recursive_mutex mutex_;
};

}  // namespace pmx::file
