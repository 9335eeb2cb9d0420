#pragma once

#include <array>
#include <cstdint>

namespace pmx::file {

// The CRC-32 (as zlib and libdeflate compute it) of a window of fixed length sliding over bytes
// one at a time, each step a few table lookups: a chunk's bytes can then be found wherever they
// sit in a file, not only at the chunk's own offset. A plain value; building one for a window
// of a megabyte costs about a millisecond.
class RollingCrc32 {
public:
    // `window` > 0 bytes.
    explicit RollingCrc32(uint64_t window);

    uint64_t Window() const { return window_; }
    // Restarts over the Window() bytes at `bytes`.
    void Start(const uint8_t* bytes);
    // Slides the window one byte on: `leaving` is its first byte, `entering` the byte after it.
    void Roll(uint8_t leaving, uint8_t entering) {
        register_ = kTable[(register_ ^ entering) & 0xff] ^ (register_ >> 8) ^ leaving_[leaving];
    }
    uint32_t Crc() const { return register_ ^ zerosCrc_; }
    // The hot loop of a search: from the window at `first`, slides up to `count` times until
    // `found(Crc())` holds; returns the slides done. Every window reached must lie inside the
    // bytes given.
    template <typename Found>
    uint64_t Slide(const uint8_t* first, uint64_t count, Found found) {
        uint32_t value = register_;
        uint64_t done = 0;
        for (; done < count && !found(value ^ zerosCrc_); ++done, ++first) {
            value = kTable[(value ^ first[window_]) & 0xff] ^ (value >> 8) ^ leaving_[*first];
        }
        register_ = value;
        return done;
    }
    // The same over two windows of the same length at once: the byte-by-byte
    // step waits on a table lookup, so two independent registers take about the time of one.
    // Slides both `a` (its window at `aFirst`) and `b` (at `bFirst`) up to `count` times, until
    // `found(Crc())` holds for either; returns the slides done. Every window reached must lie
    // inside the bytes given.
    template <typename Found>
    static uint64_t SlideBoth(RollingCrc32& a, const uint8_t* aFirst, RollingCrc32& b,
                              const uint8_t* bFirst, uint64_t count, Found found) {
        uint32_t aValue = a.register_, bValue = b.register_;
        const uint64_t window = a.window_;
        const uint32_t zeros = a.zerosCrc_;
        const Table& leaving = a.leaving_;
        uint64_t done = 0;
        for (; done < count; ++done) {
            if (found(aValue ^ zeros) | found(bValue ^ zeros)) break;
            aValue = kTable[(aValue ^ aFirst[window]) & 0xff] ^ (aValue >> 8) ^ leaving[*aFirst];
            bValue = kTable[(bValue ^ bFirst[window]) & 0xff] ^ (bValue >> 8) ^ leaving[*bFirst];
            ++aFirst;
            ++bFirst;
        }
        a.register_ = aValue;
        b.register_ = bValue;
        return done;
    }

private:
    using Table = std::array<uint32_t, 256>;
    static const Table kTable;

    uint64_t window_;
    // The register run from 0 without the final inversion: linear in the bytes, so a byte's
    // share can be taken out again once it leaves the window.
    uint32_t register_ = 0;
    // The CRC-32 of Window() zero bytes, the difference between the register and the CRC.
    uint32_t zerosCrc_;
    // What each byte value adds to the register once Window() more bytes followed it.
    Table leaving_;
};

}  // namespace pmx::file
