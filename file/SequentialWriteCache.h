#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "file/MemoryMappedData.h"

namespace pmx::file {

class FileSizeMonitor;
class SharedFile;

// A chunk held in memory for a file that was not preallocated: reads and writes go to a
// zero-filled buffer (after Fetch has loaded whatever the file already holds of the window),
// and Flush writes the whole window to the file once the bytes before it are written, so the
// file grows front to back although chunks finish in any order. Dropped without Flush, the
// data is lost. One thread at a time; caches of one file coordinate through the file's
// FileSizeMonitor. Owns a clone of the file, which keeps the file open.
class SequentialWriteCache : public MemoryMappedData {
public:
    // std::invalid_argument without a monitor; std::bad_alloc when the buffer does not fit.
    SequentialWriteCache(std::shared_ptr<SharedFile> file, std::shared_ptr<FileSizeMonitor> monitor,
                         uint64_t lower, uint64_t upper, uint64_t waitSeconds);
    ~SequentialWriteCache() override;

    uint64_t GetPointer() const override;
    void SetPointer(uint64_t pos) override;
    using MemoryMappedData::Read;
    std::size_t Write(const void* data, std::size_t length) override;
    const uint8_t* Read(std::size_t length) override;
    const uint8_t* ReadAll() override;
    void ProcessAll(ByteStep step, void* state) override;
    // Loads the window's bytes that already exist on disk; idempotent until it succeeds.
    void Fetch() override;
    // Waits up to waitSeconds for the bytes before the window (0: no wait), then writes the
    // window and wakes the caches behind it. Holds no lock while it waits or writes.
    void Flush() override;
    // Flush whose wait for the bytes before the window ends early when `interrupted` is set:
    // false then, nothing written, the data kept.
    bool FlushUnlessInterrupted(const std::atomic<bool>& interrupted) override;
    void WakeFlush() override;
    bool Buffered() const override { return true; }

private:
    static uint8_t* AllocateBuffer(uint64_t lower, uint64_t upper);
    void FetchIfNeeded();
    uint64_t Length() const;
    void WriteWindow();

    // Constant after construction.
    const std::shared_ptr<SharedFile> file_;
    const std::shared_ptr<FileSizeMonitor> monitor_;
    const uint64_t waitSeconds_;
    struct FreeDeleter {
        void operator()(uint8_t* block) const;
    };
    // Zero-filled; calloc lets the system hand out zero pages lazily.
    const std::unique_ptr<uint8_t, FreeDeleter> buffer_;

    uint64_t position_ = 0;  // relative to the lower bound
    bool fetched_ = false;
};

}  // namespace pmx::file
