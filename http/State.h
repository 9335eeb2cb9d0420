#pragma once

#include <cstdint>

namespace pmx::http {

// Outcome of one request. Written to logs and status data as its decimal number ("httpResult"),
// so the values are fixed. Values below 4 (NotStarted, Running, Success, Aborted) are
// not errors of the server; node statistics leave an aborted request out altogether, since a
// pause says nothing about the node.
enum class State : uint8_t {
    NotStarted = 0,
    Running = 1,
    Success = 2,
    Aborted = 3,
    InvalidRequest = 4,
    ResolveFailed = 5,
    ConnectFailed = 6,
    HttpClientError = 7,
    HttpServerError = 8,
    ConnectionReset = 9,
    WriteFailed = 10,
    DataMismatch = 11,
    Timeout = 12,
    OutOfMemory = 13,
    UnknownError = 14,
    SslError = 15,
};

// True for the states that do not blame the server or the network (values below 4).
inline bool IsNonError(State state) { return static_cast<uint8_t>(state) < 4; }

}  // namespace pmx::http
