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
    // The hot loop of a search: from the window at `first` on, slides until `found(Crc())` holds,
    // and returns that window's first byte; or slides up to `last` and returns it, the window
    // there not yet tested. Every window reached must lie inside the bytes given.
    template <typename Found>
    const uint8_t* SlideUntil(const uint8_t* first, const uint8_t* last, Found found) {
        uint32_t value = register_;
        const uint64_t window = window_;
        const uint32_t zeros = zerosCrc_;
        while (first < last && !found(value ^ zeros)) {
            value = kTable[(value ^ first[window]) & 0xff] ^ (value >> 8) ^ leaving_[*first];
            ++first;
        }
        register_ = value;
        return first;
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
