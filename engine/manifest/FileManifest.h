#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/manifest/InputManifest.h"

namespace pmx {

// One file of a package: where it goes below the destination, its size, and one CRC-32 per
// chunk. The static operations define the chunk geometry every part of the engine slices files
// with: chunk i covers bytes i * chunkSize to min((i + 1) * chunkSize, fileSize) - 1.
// Immutable after Read; shared read-only between threads.
class FileManifest : public InputManifest {
public:
    // The longest chunk a file may have: every chunk in flight may be held in memory whole.
    static constexpr uint64_t kMaxChunkLength = 64ull << 20;

    // Relative to the transfer's destination; never absolute and never climbing out of it.
    virtual const std::string& Path() const = 0;
    virtual uint64_t ChunkSize() const = 0;
    virtual uint64_t FileSize() const = 0;
    // One checksum per chunk, in chunk order.
    virtual const std::vector<uint32_t>& Checksums() const = 0;

    // 0 when chunkSize is 0, else ceil(fileSize / chunkSize). ManifestOverflowException when
    // fileSize + chunkSize - 1 does not fit in 64 bits, or when the count reaches 2^61 (so that
    // 8 * count, the length of the checksum text, still fits).
    static uint64_t GetNumChunks(uint64_t chunkSize, uint64_t fileSize);
    // The first byte of chunk `index`; fileSize + 1 for an index at or past the chunk count.
    static uint64_t GetLowerBound(uint64_t index, uint64_t chunkSize, uint64_t fileSize);
    // The last byte of chunk `index`, inclusive; fileSize for an index at or past the chunk count,
    // so that an out-of-range index gives an empty range.
    static uint64_t GetUpperBound(uint64_t index, uint64_t chunkSize, uint64_t fileSize);
    // Lower-case hexadecimal without prefix or leading zeros.
    static std::string ChecksumToHexString(uint32_t value);
};

}  // namespace pmx
