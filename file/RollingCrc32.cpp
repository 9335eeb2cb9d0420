/*
 * Prepares the tables and the starting register for a CRC-32 over a window of fixed length. It
 * relies on the CRC being linear once the constant part, the CRC of equally many zero bytes, is
 * XORed away.
 */
#include "file/RollingCrc32.h"

#include <algorithm>

#include <libdeflate.h>

namespace pmx::file {
namespace {

std::array<uint32_t, 256> ReflectedTable() {
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int bit = 0; bit < 8; ++bit) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        table[i] = c;
    }
    return table;
}

// The CRC-32 of `crc`'s bytes followed by `count` zero bytes.
uint32_t AppendZeros(uint32_t crc, uint64_t count) {
    static const std::array<uint8_t, 65536> zeros{};
    while (count > 0) {
        // A count of 100000 takes two rounds, 65536 and then 34464 bytes.
        const std::size_t n = static_cast<std::size_t>(std::min<uint64_t>(count, zeros.size()));
        crc = libdeflate_crc32(crc, zeros.data(), n);
        count -= n;
    }
    return crc;
}

}  // namespace

const RollingCrc32::Table RollingCrc32::kTable = ReflectedTable();

RollingCrc32::RollingCrc32(uint64_t window)
    : window_(window), zerosCrc_(AppendZeros(0, window)), leaving_{} {
    // The register is linear in the bytes: eight single-bit values give all 256.
    const uint32_t zerosAfterOne = AppendZeros(0, window + 1);
    for (int bit = 0; bit < 8; ++bit) {
        const uint8_t value = static_cast<uint8_t>(1u << bit);
        // What the byte contributes once a full window has followed it.
        leaving_[value] = AppendZeros(libdeflate_crc32(0, &value, 1), window) ^ zerosAfterOne;
    }
    for (uint32_t value = 1; value < 256; ++value) {
        // The lowest set bit: 6 splits into 2 and 4, both filled already. A single bit pairs with
        // entry 0, which is zero, and stays unchanged.
        const uint32_t lowest = value & (~value + 1);
        leaving_[value] = leaving_[lowest] ^ leaving_[value ^ lowest];
    }
}

void RollingCrc32::Start(const uint8_t* bytes) {
    register_ = libdeflate_crc32(0, bytes, static_cast<std::size_t>(window_)) ^ zerosCrc_;
}

}  // namespace pmx::file
