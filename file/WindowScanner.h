#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

namespace pmx::file {

// Finds, in an open file, the windows of one length whose CRC-32 is one of a wanted set, sliding
// one byte at a time: how data that moved (an insertion shifts everything after it, a renamed
// file keeps its bytes) is found again. A CRC-32 proves nothing over millions of windows, so
// every hit is only a candidate the caller confirms with a strong digest; a window it accepts is
// skipped whole, so a run of moved chunks costs one step per chunk, not per byte.
// Not thread-safe: its read buffers are kept from scan to scan, as the first touch of fresh
// pages costs more than scanning them.
class WindowScanner {
public:
    // A window whose CRC-32 is wanted: its offset in the file and its bytes (valid during the
    // call only). True accepts it: the scan goes on after its end.
    using Candidate = std::function<bool(uint64_t offset, const uint8_t* bytes, uint32_t crc)>;

    // Windows of `window` > 0 bytes.
    WindowScanner(uint64_t window, std::vector<uint32_t> wantedCrcs);

    uint64_t Window() const { return window_; }
    // Offers every wanted window that starts in [begin, end) and lies inside the first
    // `fileSize` bytes of the file open for reading as `descriptor`. False when a read fails
    // (errno tells why) or the file ends before `fileSize`.
    bool Scan(int descriptor, uint64_t begin, uint64_t end, uint64_t fileSize,
              const Candidate& candidate);

private:
    class Pass;

    bool MayBeWanted(uint32_t crc) const {
        const uint32_t bucket = crc >> 8;
        return (filter_[bucket >> 6] >> (bucket & 63)) & 1;
    }
    bool IsWanted(uint32_t crc) const;

    const uint64_t window_;
    std::vector<uint32_t> wanted_;  // sorted
    // One bit per value of a CRC's upper 24 bits: most windows are turned away here, in cache.
    std::vector<uint64_t> filter_;
    // One for each half of a scan.
    std::array<std::vector<uint8_t>, 2> buffers_;
};

}  // namespace pmx::file
