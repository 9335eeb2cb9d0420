#pragma once

#include <sstream>

#include "http/WriteCallback.h"

namespace pmx::http {

// Appends a body to a caller-owned string stream, which must outlive the writer. Not
// thread-safe (a request calls it from one thread).
class StringstreamWriter : public WriteCallback {
public:
    explicit StringstreamWriter(std::stringstream& stream) : stream_(stream) {}

    Status Write(const unsigned char* data, unsigned long length) override;

private:
    std::stringstream& stream_;
};

}  // namespace pmx::http
