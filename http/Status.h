#pragma once

#include <cstdint>
#include <string>

#include "http/State.h"

namespace pmx::http {

// The outcome of one request (or of one writer call): a plain copyable value.
struct Status {
    Status() = default;
    // What writers return: a state and the number of bytes they took.
    Status(State state, uint64_t bytesWritten) : state(state), bytesWritten(bytesWritten) {}

    // For people: why the request failed, in one phrase ("HTTP 404", libcurl's own text, or
    // the writer's); empty for a success.
    std::string Reason() const;

    State state = State::NotStarted;
    // The URL asked for.
    std::string url;
    // Total bytes the writer accepted.
    uint64_t bytesWritten = 0;
    // Last HTTP response code, 0 if none.
    int64_t responseCode = 0;
    // Numeric address of the server the connection used.
    std::string ip;
    // The proxy configuration text in force (Proxy::GetProxyConfig).
    std::string proxyConfig;
    // The proxy used for this URL, empty for a direct connection.
    std::string proxyUrl;
    // One line: "libcurl error <code> (HTTP <response code>)", or the writer's own text.
    std::string errorSummary;
    // libcurl's own error text for the failure.
    std::string errorDetails;
    // Milliseconds from the start of the request, each capped by the request's own time budget.
    uint64_t resolveTimeMs = 0;
    uint64_t connectTimeMs = 0;
    uint64_t firstByteTimeMs = 0;
    uint64_t requestTimeMs = 0;
};

}  // namespace pmx::http
