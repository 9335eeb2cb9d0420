#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "file/ChunkBufferPool.h"
#include "file/MemoryMappedData.h"

namespace pmx::file {

class SharedFile;

// A chunk of a file whose bytes all exist on disk, held in a pooled memory block instead of a
// mapping: reads load the window from the file with one positioned read (unless the window was
// written first), writes stay in memory, and Flush writes a window that was written with one
// positioned write. Dropped without Flush, written bytes are lost; the file keeps its old ones.
// One thread at a time. Holds the file (keeping it open) and its pool slot until destroyed.
class ChunkBuffer : public MemoryMappedData {
public:
    // std::invalid_argument without a file or with a block smaller than the window.
    ChunkBuffer(std::shared_ptr<SharedFile> file, std::unique_ptr<ChunkBufferPool::Slot> slot,
                uint64_t lower, uint64_t upper);
    ~ChunkBuffer() override;

    uint64_t GetPointer() const override;
    void SetPointer(uint64_t pos) override;
    using MemoryMappedData::Read;
    std::size_t Write(const void* data, std::size_t length) override;
    const uint8_t* Read(std::size_t length) override;
    const uint8_t* ReadAll() override;
    void ProcessAll(ByteStep step, void* state) override;
    // Loads the window from the file unless it is loaded or was written.
    void Fetch() override;
    // Writes the window to the file if it was written since it was loaded or last flushed.
    void Flush() override;
    bool Buffered() const override { return true; }

private:
    uint64_t Length() const { return GetUpperBound() - GetLowerBound() + 1; }

    // Constant after construction.
    const std::shared_ptr<SharedFile> file_;
    const std::unique_ptr<ChunkBufferPool::Slot> slot_;
    uint8_t* const data_;

    uint64_t position_ = 0;  // relative to the lower bound
    // The block holds the window: loaded from the file, or written (which makes it the window).
    bool loaded_ = false;
    // Written since it was loaded or flushed.
    bool dirty_ = false;
};

}  // namespace pmx::file
