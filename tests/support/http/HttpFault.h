#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace pmx::test {

// A misbehaviour the test server applies to some requests. Selection: the requests for `path`
// (any path when empty), numbered from 1 in arrival order (per path, or overall when `path` is
// empty), from number `first` on, `count` of them (0: all later ones). The first fault that
// selects a request is applied; everything else about the answer stays normal.
struct HttpFault {
    std::string path;
    uint64_t first = 1;
    uint64_t count = 0;

    // Answer with this status code and a short text body instead of the content (416 carries
    // "Content-Range: bytes */size"). 0: the normal answer.
    int status = 0;
    // Answer 302 with this Location (a path or an absolute URL).
    std::string redirectTo;
    // Wait this long before answering.
    std::chrono::milliseconds delay{0};
    // Hold the answer back until HttpServer::ReleaseHeld().
    bool hold = false;
    // Send the body `trickleBytes` at a time with `trickleInterval` between pieces.
    uint64_t trickleBytes = 0;
    std::chrono::milliseconds trickleInterval{0};
    // After this many body bytes: reset the connection (RST) ...
    std::optional<uint64_t> resetAfter;
    // ... close it in an orderly way although the declared length is longer ...
    std::optional<uint64_t> closeAfter;
    // ... or stop sending and hold the connection open until the client leaves.
    std::optional<uint64_t> stallAfter;
    // Append this many bytes to the body (declared in Content-Length): more than was asked for.
    uint64_t extraBytes = 0;
    // Send every byte inverted: wrong bytes with the right length.
    bool corrupt = false;
    // Answer a range request with 200 and the whole body.
    bool ignoreRange = false;
    // Answer a range request with this many bytes fewer than asked for (at least one byte), its
    // Content-Range saying so.
    uint64_t shortenRangeBy = 0;

    // Common cases, for brevity at the call site.
    static HttpFault Status(std::string path, int status) {
        HttpFault fault;
        fault.path = std::move(path);
        fault.status = status;
        return fault;
    }
    static HttpFault Delay(std::string path, std::chrono::milliseconds delay) {
        HttpFault fault;
        fault.path = std::move(path);
        fault.delay = delay;
        return fault;
    }
    static HttpFault Hold(std::string path) {
        HttpFault fault;
        fault.path = std::move(path);
        fault.hold = true;
        return fault;
    }
    static HttpFault Redirect(std::string path, std::string location) {
        HttpFault fault;
        fault.path = std::move(path);
        fault.redirectTo = std::move(location);
        return fault;
    }
    static HttpFault Corrupt(std::string path) {
        HttpFault fault;
        fault.path = std::move(path);
        fault.corrupt = true;
        return fault;
    }
    static HttpFault Stall(std::string path, uint64_t afterBytes) {
        HttpFault fault;
        fault.path = std::move(path);
        fault.stallAfter = afterBytes;
        return fault;
    }
    // An answer that never ends: its declared length runs a terabyte past the content.
    static HttpFault Endless(std::string path) {
        HttpFault fault;
        fault.path = std::move(path);
        fault.extraBytes = uint64_t{1} << 40;
        return fault;
    }
    static HttpFault Trickle(std::string path, uint64_t bytes, std::chrono::milliseconds every) {
        HttpFault fault;
        fault.path = std::move(path);
        fault.trickleBytes = bytes;
        fault.trickleInterval = every;
        return fault;
    }
};

}  // namespace pmx::test
