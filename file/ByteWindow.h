#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace pmx::file {

// A window of byte offsets, lower..upper inclusive, that an object may touch, and the checks
// every access runs against it before touching anything. Base of shared files and, through
// BoundedData, of their memory maps and write caches. The bounds are constant after
// construction, so the checks are safe from any thread.
class ByteWindow {
public:
    // Reads through files and caches move at most this many bytes at a time.
    static constexpr std::size_t kReadSize = 4096;
    using ReadBuffer = std::array<uint8_t, kReadSize>;

    ByteWindow(uint64_t lower, uint64_t upper) : lower_(lower), upper_(upper) {}
    virtual ~ByteWindow() = default;
    ByteWindow(const ByteWindow&) = delete;
    ByteWindow& operator=(const ByteWindow&) = delete;

    uint64_t GetLowerBound() const { return lower_; }
    uint64_t GetUpperBound() const { return upper_; }

    // OutOfBoundsException when first > last, first < lower or last > upper.
    void CheckBounds(uint64_t first, uint64_t last) const;
    // std::bad_alloc when last < first or the length last - first + 1 is not representable.
    static void CheckRangeLength(uint64_t first, uint64_t last);
    // CheckBounds, then CheckRangeLength.
    void CheckRange(uint64_t first, uint64_t last) const;

private:
    const uint64_t lower_;
    const uint64_t upper_;
};

}  // namespace pmx::file
