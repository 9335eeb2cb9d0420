#pragma once

#include <cstdint>
#include <sstream>
#include <string>

#include "http/StringstreamWriter.h"

namespace pmx {

// Collects a downloaded document into a caller-owned string stream, refusing (WriteFailed) the
// block that would take it past `limit` bytes, so that an endless or oversized answer cannot
// exhaust memory. Not thread-safe: a request calls it from one thread.
class ManifestStreamWriter : public http::WriteCallback {
public:
    ManifestStreamWriter(std::stringstream& stream, uint64_t limit);

    http::Status Write(const unsigned char* data, unsigned long length) override;
    // True once a block was refused for the limit.
    bool Overflowed() const { return overflowed_; }
    // Why: "the answer is larger than 64 MiB".
    std::string Refusal() const;

private:
    http::StringstreamWriter writer_;
    const uint64_t limit_;
    uint64_t written_ = 0;
    bool overflowed_ = false;
};

}  // namespace pmx
