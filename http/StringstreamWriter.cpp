/*
 * Passes each block to the caller's stream and reports it as taken whole or, if the stream has
 * failed, not at all.
 */
#include "http/StringstreamWriter.h"

namespace pmx::http {

Status StringstreamWriter::Write(const unsigned char* data, unsigned long length) {
    if (length == 0) return Status(State::Success, 0);
    stream_.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(length));
    if (stream_.fail()) return Status(State::WriteFailed, 0);
    return Status(State::Success, length);
}

}  // namespace pmx::http
