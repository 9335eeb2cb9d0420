#include <cstdint>
#include <random>
#include <vector>

#include <gtest/gtest.h>
#include <libdeflate.h>

#include "file/RollingCrc32.h"

namespace pmx::file {
namespace {

std::vector<uint8_t> RandomBytes(std::size_t size, uint64_t seed) {
    std::mt19937_64 random(seed);
    std::vector<uint8_t> bytes(size);
    for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(random());
    return bytes;
}

// Every window the roll reaches has the CRC-32 computed afresh over its bytes, whatever the
// window's length (one byte, odd lengths, longer than the 64 KiB of zeros the tables are built
// from).
TEST(RollingCrc32Test, EachStepGivesTheCrc32OfTheWindow) {
    const struct {
        uint64_t window;
        // Positions checked: every stride-th.
        std::size_t stride;
    } cases[] = {{1, 1}, {3, 1}, {64, 1}, {4096, 7}, {70001, 997}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.window);
        const std::vector<uint8_t> bytes = RandomBytes(c.window * 3 + 5, c.window);
        RollingCrc32 crc(c.window);
        crc.Start(bytes.data());
        for (std::size_t at = 0; at + c.window <= bytes.size(); ++at) {
            if (at % c.stride == 0) {
                ASSERT_EQ(crc.Crc(), libdeflate_crc32(0, bytes.data() + at, c.window)) << at;
            }
            if (at + c.window < bytes.size()) crc.Roll(bytes[at], bytes[at + c.window]);
        }
    }
}

}  // namespace
}  // namespace pmx::file
