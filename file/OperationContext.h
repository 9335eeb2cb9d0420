#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <utility>

#include "platform/Mutex.h"
#include "platform/ThreadSafety.h"

namespace pmx::file {

// What the shared files opened with one file system share: for each file (by device and
// inode), one claim on changing its size, so that two handles of a file never reserve it at
// once. Nothing here is held across I/O; reads, writes, flushes and closes take no lock at all.
// A file system creates exactly one and hands it to every file that asks for it. Thread-safe;
// always held through a shared pointer.
class OperationContext {
public:
    // Set while one handle changes the file's size; the others then leave the size alone.
    using SizeClaim = std::atomic<bool>;

    static std::shared_ptr<OperationContext> Create();

    OperationContext(const OperationContext&) = delete;
    OperationContext& operator=(const OperationContext&) = delete;

    // The size claim of the file (device, inode), the same for every caller while any holds it.
    std::shared_ptr<SizeClaim> GetSizeClaim(uint64_t device, uint64_t inode);

private:
    OperationContext() = default;

    Mutex mutex_;
    // Entries of files nobody holds any more are dropped as they are met.
    std::map<std::pair<uint64_t, uint64_t>, std::weak_ptr<SizeClaim>> claims_
        PMX_GUARDED_BY(mutex_);
};

}  // namespace pmx::file
