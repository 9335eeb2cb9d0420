/*
 * Computes how a file is cut into chunks. Both bounds first compare the index with GetNumChunks,
 * so its overflow checks also protect their arithmetic.
 */
#include "engine/manifest/FileManifest.h"

#include <algorithm>
#include <limits>
#include <sstream>

#include "engine/manifest/ManifestOverflowException.h"

namespace pmx {

namespace {

constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
constexpr uint64_t kMaxChunks = uint64_t{1} << 61;

// fileSize + 1 marks "past the end"; it exists only while fileSize is not the largest value.
uint64_t PastTheEnd(uint64_t fileSize) {
    if (fileSize == kMax) throw ManifestOverflowException();
    return fileSize + 1;
}

}  // namespace

uint64_t FileManifest::GetNumChunks(uint64_t chunkSize, uint64_t fileSize) {
    // Tested first, since chunkSize - 1 would wrap and the division would be by zero.
    if (chunkSize == 0) return 0;
    // Checked by subtraction, because the sum itself could wrap.
    if (fileSize > kMax - (chunkSize - 1)) throw ManifestOverflowException();
    // Rounds up: 10 bytes in chunks of 4 give 13 / 4 = 3.
    const uint64_t count = (fileSize + chunkSize - 1) / chunkSize;
    if (count >= kMaxChunks) throw ManifestOverflowException();
    return count;
}

uint64_t FileManifest::GetLowerBound(uint64_t index, uint64_t chunkSize, uint64_t fileSize) {
    if (index >= GetNumChunks(chunkSize, fileSize)) return PastTheEnd(fileSize);
    return index * chunkSize;
}

// For 10 bytes in chunks of 4, chunk 2 ends at min(11, 9) = 9. An empty file has no chunks, so it
// returns early and fileSize - 1 cannot wrap.
uint64_t FileManifest::GetUpperBound(uint64_t index, uint64_t chunkSize, uint64_t fileSize) {
    if (index >= GetNumChunks(chunkSize, fileSize)) return fileSize;
    // Within the count, (index + 1) * chunkSize <= fileSize + chunkSize - 1, which fits.
    return std::min((index + 1) * chunkSize - 1, fileSize - 1);
}

std::string FileManifest::ChecksumToHexString(uint32_t value) {
    std::ostringstream out;
    out << std::hex << value;
    return out.str();
}

}  // namespace pmx
