/*
 * Forwards blocks to a string stream and counts the bytes stored, refusing whole a block that does
 * not fit.
 */
#include "engine/manifest/ManifestStreamWriter.h"

#include <string>

namespace pmx {
namespace {

std::string SizeText(uint64_t bytes) {
    constexpr uint64_t kMiB = uint64_t{1} << 20;
    // Only exact multiples are shown in MiB: 1048576 gives "1 MiB", 1048577 gives "1048577 bytes".
    if (bytes >= kMiB && bytes % kMiB == 0) return std::to_string(bytes / kMiB) + " MiB";
    return std::to_string(bytes) + " bytes";
}

}  // namespace

ManifestStreamWriter::ManifestStreamWriter(std::stringstream& stream, uint64_t limit)
    : writer_(stream), limit_(limit) {}

http::Status ManifestStreamWriter::Write(const unsigned char* data, unsigned long length) {
    // Comparing with the room left avoids the overflow that written_ + length could have. With a
    // limit of 10 and 8 written, a block of 2 passes and one of 3 is refused.
    if (length > limit_ - written_) {
        overflowed_ = true;
        http::Status status(http::State::WriteFailed, 0);
        status.errorSummary = Refusal();
        return status;
    }
    http::Status status = writer_.Write(data, length);
    written_ += status.bytesWritten;
    return status;
}

std::string ManifestStreamWriter::Refusal() const {
    return "the answer is larger than " + SizeText(limit_);
}

}  // namespace pmx
