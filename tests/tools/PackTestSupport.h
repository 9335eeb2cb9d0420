#pragma once

#include <cstdint>
#include <string>

#include <boost/crc.hpp>

namespace pmx::test {

// The standard CRC-32 from another library than the packer's, so a check does not repeat the
// code it checks.
inline uint32_t Crc(const std::string& bytes) {
    boost::crc_32_type crc;
    crc.process_bytes(bytes.data(), bytes.size());
    return crc.checksum();
}

}  // namespace pmx::test
