#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "file/BoundedData.h"

namespace pmx::file {

class FileSizeMonitor;
class MemoryMappedData;
class OperationContext;

// An open file that may only be touched inside its window of byte offsets, shared by every work
// that handles one of its chunks. The descriptor's position is shared: Read and Write are
// serialised by the operation context when the file has one; a file without a context must be
// used by one thread at a time for those. Size, Allocate, the execute bits, maps, clones and
// caches may be used from any thread. Whoever holds the last shared pointer closes the file.
class SharedFile : public BoundedData {
public:
    // `context` may be null; the file creates its own size monitor.
    SharedFile(uint64_t lower, uint64_t upper, std::shared_ptr<OperationContext> context);
    ~SharedFile() override;

    // The descriptor's current offset.
    virtual uint64_t GetPointer() = 0;
    // OutOfBoundsException outside the window; std::domain_error at 2^63 - 1 or beyond.
    virtual void SetPointer(uint64_t pos) = 0;
    // Reads up to kReadSize bytes at the position; 0 at the end of the file.
    virtual std::size_t Read(ReadBuffer& buffer, std::size_t length) = 0;
    std::size_t Write(const void* data, std::size_t length) override = 0;
    // The file's current length on disk.
    virtual uint64_t Size() = 0;
    // Reserves `size` bytes and sets the length of an empty file; false, changing nothing, when
    // the file already has a length.
    virtual bool Allocate(uint64_t size) = 0;
    // Add or remove the execute bits; false when the mode could not be changed. Never throw.
    virtual bool AllowExecute() = 0;
    virtual bool DenyExecute() = 0;
    // A mapping of bytes already on disk (InvalidMapException otherwise). The map does not keep
    // the file open.
    virtual std::shared_ptr<MemoryMappedData> CreateMemoryMap(uint64_t lower, uint64_t upper) = 0;
    virtual std::shared_ptr<MemoryMappedData> CreateMemoryMap();
    // The same file with its own descriptor and the given window.
    virtual std::shared_ptr<SharedFile> Clone(uint64_t lower, uint64_t upper) = 0;
    virtual std::shared_ptr<SharedFile> Clone();
    // Pushes written data to the device.
    virtual void Flush() = 0;

    // A chunk buffer for a window that reaches beyond the end of the file; it writes itself to
    // the file on Flush, after the bytes before it (waiting at most `waitSeconds` for them).
    // The cache owns a clone of this file and shares this file's size monitor.
    std::shared_ptr<MemoryMappedData> CreateSequentialWriteCache(uint64_t lower, uint64_t upper,
                                                                 uint64_t waitSeconds);

    const std::shared_ptr<OperationContext>& GetContext() const { return context_; }
    const std::shared_ptr<FileSizeMonitor>& GetMonitor() const { return monitor_; }

private:
    const std::shared_ptr<OperationContext> context_;
    const std::shared_ptr<FileSizeMonitor> monitor_;
};

}  // namespace pmx::file
