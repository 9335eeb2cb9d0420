#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "file/BoundedData.h"

namespace pmx::file {

// The bytes of one chunk of a shared file, addressed by file offsets inside the chunk's window:
// a memory mapping of bytes already on disk, or a write cache for bytes beyond the file's end.
// One object belongs to one chunk and is used by one thread at a time; objects for disjoint
// windows of one file may be used on different threads at once. Pointers handed out stay valid
// until the object is destroyed.
class MemoryMappedData : public BoundedData {
public:
    using BoundedData::BoundedData;

    // The current position as a file offset.
    virtual uint64_t GetPointer() const = 0;
    // OutOfBoundsException when `pos` is outside the window.
    virtual void SetPointer(uint64_t pos) = 0;
    // Copies up to kReadSize bytes from the position into `buffer` and advances past them.
    virtual std::size_t Read(ReadBuffer& buffer, std::size_t length) = 0;
    std::size_t Write(const void* data, std::size_t length) override = 0;
    // `length` bytes at the position, which advances past them; null for length 0.
    virtual const uint8_t* Read(std::size_t length) = 0;
    // The window's first byte.
    virtual const uint8_t* ReadAll() = 0;
    // Calls `function` once with the whole window (first byte, length).
    virtual void ProcessAll(const std::function<void(const uint8_t*, uint64_t)>& function) = 0;
    // Brings the window's bytes into memory.
    virtual void Fetch() = 0;
    // Pushes the window's bytes to the file.
    virtual void Flush() = 0;
};

}  // namespace pmx::file
