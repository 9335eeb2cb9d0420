#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "file/ByteWindow.h"

namespace pmx::file {

class FileSizeMonitor;
class MemoryMappedData;
class OperationContext;

// An open file that may only be touched inside its window of byte offsets, shared by every work
// that handles one of its chunks. It has no position of its own: every read and write names its
// offset, so any number of threads may read and write disjoint parts at once, and no lock is
// held across any call into the system. Everything else may also be used from any thread.
// Whoever holds the last shared pointer closes the file.
class SharedFile : public ByteWindow {
public:
    // `context` may be null; the file creates its own size monitor.
    SharedFile(uint64_t lower, uint64_t upper, std::shared_ptr<OperationContext> context);
    ~SharedFile() override;

    // Reads up to kReadSize bytes at `offset`; 0 at the end of the file. OutOfBoundsException
    // when the bytes asked for leave the window; std::domain_error for an offset of 2^63 - 1 or
    // beyond.
    virtual std::size_t Read(uint64_t offset, ReadBuffer& buffer, std::size_t length) = 0;
    // Reads up to `length` bytes at `offset` into `data`, in as few system calls as the system
    // allows; the count read, less only at the end of the file. Checks as for Read.
    virtual std::size_t ReadBlock(uint64_t offset, void* data, std::size_t length);
    // Writes `length` bytes at `offset`; returns the count written (0 for length 0). Throws
    // OutOfBoundsException, having written nothing, when any of the bytes would fall outside
    // the window; std::domain_error as for Read.
    virtual std::size_t Write(uint64_t offset, const void* data, std::size_t length) = 0;
    // Writes all `length` bytes at `offset`, in writes of at most 64 KiB, and starts their
    // write-back; UnknownException
    // when a write takes nothing (the real cause of a full volume comes from the next write).
    void WriteAll(uint64_t offset, const void* data, uint64_t length);
    // The file's current length on disk.
    virtual uint64_t Size() = 0;
    // Reserves `size` bytes and sets the length of an empty file; false, changing nothing, when
    // the file already has a length or another handle of it is giving it one.
    virtual bool Allocate(uint64_t size) = 0;
    // Gives the file the length `size` and keeps the bytes before it: cuts it, or extends it,
    // with `reserve` reserving the new tail on disk. False, changing nothing, while another
    // handle of the file is giving it a size; a volume that refuses the tail leaves the old
    // length and throws.
    virtual bool Resize(uint64_t size, bool reserve) = 0;
    // Whether another handle of this file (one of its clones included) is open: one opened
    // through the same file system, with its context. False when the file has no context.
    virtual bool OpenElsewhere() const { return false; }
    // Add or remove the execute bits; false when the mode could not be changed. Never throw.
    virtual bool AllowExecute() = 0;
    virtual bool DenyExecute() = 0;
    // A mapping of bytes already on disk (InvalidMapException otherwise). The map does not keep
    // the file open.
    virtual std::shared_ptr<MemoryMappedData> CreateMemoryMap(uint64_t lower, uint64_t upper) = 0;
    virtual std::shared_ptr<MemoryMappedData> CreateMemoryMap();
    // The same file with its own descriptor and the given window; it shares this file's size
    // claim.
    virtual std::shared_ptr<SharedFile> Clone(uint64_t lower, uint64_t upper) = 0;
    virtual std::shared_ptr<SharedFile> Clone();
    // Pushes written data (and the length) to the device; only then are the bytes on disk.
    virtual void Flush() = 0;
    // Lets the system start writing these bytes to the device now, without waiting for it, so
    // that a later Flush finds little left to do. A hint: nothing by default, never fails.
    virtual void StartWriteBack(uint64_t offset, uint64_t length);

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
