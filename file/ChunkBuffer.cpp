/*
 * Keeps one chunk in a pooled block, with a position counted from the window's start. Reads load
 * the whole window once through Fetch; a write marks it loaded, so no later Fetch overwrites what
 * was written. Only Flush puts bytes back into the file, and only when a write made the block
 * dirty.
 */
#include "file/ChunkBuffer.h"

#include <cstring>
#include <stdexcept>
#include <utility>

#include "file/InvalidMapException.h"
#include "file/SharedFile.h"

namespace pmx::file {

// data_ is taken from slot_, not from the moved-from parameter, so slot_ must stay declared before
// it.
ChunkBuffer::ChunkBuffer(std::shared_ptr<SharedFile> file,
                         std::unique_ptr<ChunkBufferPool::Slot> slot, uint64_t lower,
                         uint64_t upper)
    : MemoryMappedData(lower, upper),
      file_(file ? std::move(file)
                 : throw std::invalid_argument("ChunkBuffer constructor received null file")),
      slot_(std::move(slot)),
      data_(slot_ ? slot_->Data() : nullptr) {
    // Refuses reversed bounds and the full 64-bit range first, since Length() would wrap for them.
    CheckRange(lower, upper);
    if (!data_ || slot_->Capacity() < Length()) {
        throw std::invalid_argument("ChunkBuffer constructor received a block too small");
    }
}

ChunkBuffer::~ChunkBuffer() = default;

uint64_t ChunkBuffer::GetPointer() const { return GetLowerBound() + position_; }

void ChunkBuffer::SetPointer(uint64_t pos) {
    CheckBounds(pos, pos);
    position_ = pos - GetLowerBound();
}

const uint8_t* ChunkBuffer::Read(std::size_t length) {
    Fetch();
    if (length == 0) return nullptr;
    const uint64_t first = GetLowerBound() + position_;
    // For a window of 4096 to 8191 read to its end, position_ is 4096, so one more byte starts at
    // 8192 and throws.
    CheckRange(first, first + length - 1);
    const uint8_t* bytes = data_ + position_;
    position_ += length;
    return bytes;
}

std::size_t ChunkBuffer::Write(const void* data, std::size_t length) {
    if (length == 0) return 0;
    const uint64_t first = GetLowerBound() + position_;
    CheckRange(first, first + length - 1);
    std::memcpy(data_ + position_, data, length);
    position_ += length;
    // What is written is what will be verified and flushed; the file's bytes no longer matter.
    loaded_ = true;
    dirty_ = true;
    return length;
}

const uint8_t* ChunkBuffer::ReadAll() {
    Fetch();
    return data_;
}

void ChunkBuffer::ProcessAll(ByteStep step, void* state) {
    Fetch();
    step(data_, Length(), state);
}

void ChunkBuffer::Fetch() {
    if (loaded_) return;
    // Every byte of the window is on disk, so a short read means the file shrank underneath.
    if (file_->ReadBlock(GetLowerBound(), data_, static_cast<std::size_t>(Length())) != Length()) {
        throw InvalidMapException();
    }
    loaded_ = true;
}

void ChunkBuffer::Flush() {
    if (!dirty_) return;
    file_->WriteAll(GetLowerBound(), data_, Length());
    // Cleared only after WriteAll returns, so a write that throws leaves the window dirty for
    // another Flush.
    dirty_ = false;
}

}  // namespace pmx::file
