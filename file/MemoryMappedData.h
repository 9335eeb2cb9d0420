#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "file/BoundedData.h"

namespace pmx::file {

// The bytes of one chunk of a shared file, addressed by file offsets inside the chunk's window:
// a memory mapping of bytes already on disk, or a write cache for bytes beyond the file's end.
// One object belongs to one chunk and is used by one thread at a time; objects for disjoint
// windows of one file may be used on different threads at once. Pointers handed out stay valid
// until the object is destroyed; touching mapped bytes through them is not guarded against a
// bus error (the file shrank under the mapping): prefer Read(buffer), Write, Crc32 and
// ProcessAll, which are.
class MemoryMappedData : public BoundedData {
public:
    using BoundedData::BoundedData;

    // A plain loop over the bytes of a window that keeps its results in `state`. It may be
    // left by a jump at any byte (a bus error), which skips whatever it would have undone:
    // it must own nothing (no objects with destructors, no locks, no allocation) and `state`
    // must be trivially destructible data owned by the caller.
    using ByteStep = void (*)(const uint8_t* bytes, uint64_t length, void* state) noexcept;

    // The current position as a file offset.
    virtual uint64_t GetPointer() const = 0;
    // OutOfBoundsException when `pos` is outside the window.
    virtual void SetPointer(uint64_t pos) = 0;
    // Copies up to kReadSize bytes from the position into `buffer` and advances past them; by
    // default a plain copy of what Read(length) hands out.
    virtual std::size_t Read(ReadBuffer& buffer, std::size_t length);
    std::size_t Write(const void* data, std::size_t length) override = 0;
    // `length` bytes at the position, which advances past them; null for length 0.
    virtual const uint8_t* Read(std::size_t length) = 0;
    // The window's first byte.
    virtual const uint8_t* ReadAll() = 0;
    // Calls `step` once with the whole window (first byte, length) and `state`; a bus error
    // while it runs throws InvalidMapException.
    virtual void ProcessAll(ByteStep step, void* state) = 0;
    // The CRC-32 (IEEE 802.3, as in gzip) of the whole window, through ProcessAll.
    uint32_t Crc32();
    // Brings the window's bytes into memory.
    virtual void Fetch() = 0;
    // Pushes the window's bytes to the file.
    virtual void Flush() = 0;
    // Flush, except that a wait for other windows of the file ends as soon as `interrupted` is
    // set (and WakeFlush has been called): false then, with nothing written and the data kept
    // for a later flush.
    virtual bool FlushUnlessInterrupted(const std::atomic<bool>& interrupted);
    // Makes a FlushUnlessInterrupted waiting on another thread look at its flag. Any thread.
    virtual void WakeFlush() {}
    // Whether the window's bytes reach the file only through Flush (a buffer), rather than
    // through a shared mapping of the file.
    virtual bool Buffered() const { return false; }
};

}  // namespace pmx::file
