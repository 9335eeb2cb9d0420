/*
 * Supplies default bodies built on the class's own virtual calls: the buffered Read copies from
 * the pointer Read, and the checksum runs as a ProcessAll step with its running value as the
 * state.
 */
#include "file/MemoryMappedData.h"

#include <algorithm>
#include <cstring>

#include <libdeflate.h>

namespace pmx::file {

namespace {

void FeedCrc32(const uint8_t* bytes, uint64_t length, void* state) noexcept {
    auto* crc = static_cast<uint32_t*>(state);
    // Every window is in memory, so its length fits in size_t.
    *crc = libdeflate_crc32(*crc, bytes, static_cast<std::size_t>(length));
}

}  // namespace

std::size_t MemoryMappedData::Read(ReadBuffer& buffer, std::size_t length) {
    // A longer request is cut to kReadSize, and the position advances only past the bytes copied.
    const std::size_t n = std::min(length, kReadSize);
    const uint8_t* bytes = Read(n);
    if (!bytes) return 0;
    std::memcpy(buffer.data(), bytes, n);
    return n;
}

uint32_t MemoryMappedData::Crc32() {
    uint32_t crc = 0;
    ProcessAll(FeedCrc32, &crc);
    return crc;
}

bool MemoryMappedData::FlushUnlessInterrupted(const std::atomic<bool>& /*interrupted*/) {
    Flush();
    return true;
}

}  // namespace pmx::file
