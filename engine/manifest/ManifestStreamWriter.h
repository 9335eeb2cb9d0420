#pragma once

#include <cstdint>
#include <sstream>

#include "http/StringstreamWriter.h"

namespace pmx {

// Collects a downloaded document into a caller-owned string stream, refusing (WriteFailed) the
// block that would take it past `limit` bytes, so that an endless or oversized answer cannot
// exhaust memory. Not thread-safe: a request calls it from one thread.
class ManifestStreamWriter : public http::WriteCallback {
public:
    ManifestStreamWriter(std::stringstream& stream, uint64_t limit);

    http::Status Write(const unsigned char* data, unsigned long length) override;

private:
    http::StringstreamWriter writer_;
    const uint64_t limit_;
    uint64_t written_ = 0;
};

}  // namespace pmx
