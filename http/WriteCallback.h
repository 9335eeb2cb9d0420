#pragma once

#include "http/Status.h"

namespace pmx::http {

// Sink for a response body. A request calls Write on the thread that runs it, one block at a
// time, in order. Write returns (Success, length) when it took every byte; any other state, or a
// shorter count, ends the transfer. Implementations must not throw.
class WriteCallback {
public:
    virtual ~WriteCallback() = default;
    virtual Status Write(const unsigned char* data, unsigned long length) = 0;

protected:
    WriteCallback() = default;
    WriteCallback(const WriteCallback&) = default;
    WriteCallback& operator=(const WriteCallback&) = default;
};

}  // namespace pmx::http
