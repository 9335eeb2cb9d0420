#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pmx::tools {

// One packed file: its path relative to the package root ("/"-separated), its size and one
// CRC-32 per chunk; when the release is signed, also one SHA-256 (hex) per chunk. A plain value.
struct PackedFile {
    std::string path;
    uint64_t size = 0;
    std::vector<uint32_t> checksums;
    std::vector<std::string> chunkSha256;
};

}  // namespace pmx::tools
