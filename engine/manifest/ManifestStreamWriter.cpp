#include "engine/manifest/ManifestStreamWriter.h"

namespace pmx {

ManifestStreamWriter::ManifestStreamWriter(std::stringstream& stream, uint64_t limit)
    : writer_(stream), limit_(limit) {}

http::Status ManifestStreamWriter::Write(const unsigned char* data, unsigned long length) {
    if (length > limit_ - written_) {
        http::Status status(http::State::WriteFailed, 0);
        status.errorSummary = "manifest larger than " + std::to_string(limit_) + " bytes";
        return status;
    }
    http::Status status = writer_.Write(data, length);
    written_ += status.bytesWritten;
    return status;
}

}  // namespace pmx
