#pragma once

#include <cstddef>
#include <cstdint>

#include "file/MemoryMappedData.h"

namespace pmx::file::posix {

// A shared, read-write mapping of one window of a file whose bytes all exist on disk. The
// mapping starts at the page boundary at or below the window, so the window's first byte is
// at base + pageOffset. Copies in and out run under the bus-error guard; nothing takes a lock,
// so maps of one file fault in and synchronise their pages in parallel. Does not keep the file
// open; unmaps itself when destroyed.
class MemoryMappedDataImpl : public MemoryMappedData {
public:
    // Maps the window of `descriptor`; the window must lie inside the file. A map that is not
    // `writable` (of a read-only descriptor) refuses Write with InaccessibleException.
    MemoryMappedDataImpl(int descriptor, uint64_t lower, uint64_t upper, bool writable = true);
    ~MemoryMappedDataImpl() override;

    uint64_t GetPointer() const override;
    void SetPointer(uint64_t pos) override;
    std::size_t Read(ReadBuffer& buffer, std::size_t length) override;
    std::size_t Write(const void* data, std::size_t length) override;
    // Not guarded: touching the bytes later is the caller's risk.
    const uint8_t* Read(std::size_t length) override;
    const uint8_t* ReadAll() override;
    void ProcessAll(ByteStep step, void* state) override;
    // Faults every page of the window in once, inside the guard.
    void Fetch() override;
    // msync of the whole mapping.
    void Flush() override;

private:
    static uint64_t PageSize();
    uint8_t* Window() const { return base_ + pageOffset_; }
    uint64_t WindowLength() const { return GetUpperBound() - GetLowerBound() + 1; }

    // Constant after construction.
    const uint64_t pageOffset_;
    const std::size_t mappingLength_;
    const bool writable_;
    uint8_t* base_ = nullptr;

    uint64_t position_ = 0;  // relative to the lower bound
};

}  // namespace pmx::file::posix
