/*
 * Buffers one chunk in memory and writes it out whole when flushed. Access to the bytes goes
 * through FetchIfNeeded first, so what the file already holds is loaded before the buffer is read
 * or changed. A flush waits on the shared monitor for the bytes before the window, writes the
 * buffer, then advances the projected size so that the window behind it can follow.
 */
#include "file/SequentialWriteCache.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>
#include <utility>

#include "file/FileSizeMonitor.h"
#include "file/SharedFile.h"

namespace pmx::file {

void SequentialWriteCache::FreeDeleter::operator()(uint8_t* block) const { std::free(block); }

// Both bounds are inclusive: 100 to 199 gives 100 bytes. The block comes from calloc, so
// FreeDeleter must release it with free.
uint8_t* SequentialWriteCache::AllocateBuffer(uint64_t lower, uint64_t upper) {
    CheckRangeLength(lower, upper);
    const uint64_t length = upper - lower + 1;
    if (length > std::numeric_limits<std::size_t>::max()) throw std::bad_alloc();
    void* block = std::calloc(static_cast<std::size_t>(length), 1);
    if (!block) throw std::bad_alloc();
    return static_cast<uint8_t*>(block);
}

SequentialWriteCache::SequentialWriteCache(std::shared_ptr<SharedFile> file,
                                           std::shared_ptr<FileSizeMonitor> monitor, uint64_t lower,
                                           uint64_t upper, uint64_t waitSeconds)
    : MemoryMappedData(lower, upper),
      file_(std::move(file)),
      monitor_(monitor ? std::move(monitor)
                       : throw std::invalid_argument(
                             "SequentialWriteCache constructor received null monitor")),
      waitSeconds_(waitSeconds),
      buffer_(AllocateBuffer(lower, upper)) {
    if (!file_) throw std::invalid_argument("SequentialWriteCache constructor received null file");
}

SequentialWriteCache::~SequentialWriteCache() = default;

uint64_t SequentialWriteCache::Length() const { return GetUpperBound() - GetLowerBound() + 1; }

uint64_t SequentialWriteCache::GetPointer() const { return GetLowerBound() + position_; }

void SequentialWriteCache::SetPointer(uint64_t pos) {
    CheckBounds(pos, pos);
    position_ = pos - GetLowerBound();
}

// The pointer leads into the buffer itself, so it is valid only while the cache lives and later
// writes show through it.
const uint8_t* SequentialWriteCache::Read(std::size_t length) {
    FetchIfNeeded();
    if (length == 0) return nullptr;
    const uint64_t first = GetLowerBound() + position_;
    CheckRange(first, first + length - 1);
    const uint8_t* bytes = buffer_.get() + position_;
    position_ += length;
    return bytes;
}

std::size_t SequentialWriteCache::Write(const void* data, std::size_t length) {
    FetchIfNeeded();
    if (length == 0) return 0;
    const uint64_t first = GetLowerBound() + position_;
    CheckRange(first, first + length - 1);
    std::memcpy(buffer_.get() + position_, data, length);
    position_ += length;
    return length;
}

const uint8_t* SequentialWriteCache::ReadAll() {
    FetchIfNeeded();
    return buffer_.get();
}

void SequentialWriteCache::ProcessAll(ByteStep step, void* state) {
    FetchIfNeeded();
    step(buffer_.get(), Length(), state);
}

// Loading again after a success would replace written but unflushed bytes with those on disk.
void SequentialWriteCache::FetchIfNeeded() {
    if (!fetched_) Fetch();
}

void SequentialWriteCache::Fetch() {
    if (GetLowerBound() >= file_->Size()) {
        fetched_ = true;  // nothing on disk yet: the zero-filled buffer is the window
        return;
    }
    // Whatever lies beyond the end of the file stays zero.
    file_->ReadBlock(GetLowerBound(), buffer_.get(), static_cast<std::size_t>(Length()));
    // Set only once the read has returned: if it throws, the next access tries again.
    fetched_ = true;
}

void SequentialWriteCache::Flush() {
    const std::atomic<bool> never{false};
    FlushUnlessInterrupted(never);
}

bool SequentialWriteCache::FlushUnlessInterrupted(const std::atomic<bool>& interrupted) {
    // Writing a window whose existing bytes were never loaded would overwrite them with zeros.
    FetchIfNeeded();
    if (waitSeconds_ != 0) {
        // Clamps instead of overflowing: 30 seconds become 30000 ms, while anything above the
        // limit becomes the largest value.
        const uint64_t limit = std::numeric_limits<uint64_t>::max() / 1000;
        const uint64_t milliseconds =
            waitSeconds_ > limit ? std::numeric_limits<uint64_t>::max() : waitSeconds_ * 1000;
        // Running out of time is not an error: the window is written anyway.
        monitor_->WaitForProjectedFileSize(GetLowerBound(), milliseconds, interrupted);
        // An interruption counts only while preceding bytes are missing: with lower bound and
        // projected size both 4096, the window is still written.
        if (interrupted.load() && monitor_->GetProjectedFileSize() < GetLowerBound()) return false;
    }
    // Must come before the advance: if the write throws, the projected size is not moved past
    // bytes that never reached the file.
    WriteWindow();
    // The end is exclusive: an upper bound of 199 announces 200, the next window's first byte. The
    // largest offset stays as it is, since adding one would wrap to 0.
    const uint64_t end = GetUpperBound() == std::numeric_limits<uint64_t>::max()
                             ? GetUpperBound()
                             : GetUpperBound() + 1;
    monitor_->AdvanceProjectedFileSize(end);
    return true;
}

void SequentialWriteCache::WakeFlush() { monitor_->Wake(); }

void SequentialWriteCache::WriteWindow() {
    // A short count on a nearly full volume is followed by one more write, which then reports
    // the real cause (no space) instead of an unexplained short write.
    file_->WriteAll(GetLowerBound(), buffer_.get(), Length());
}

}  // namespace pmx::file
