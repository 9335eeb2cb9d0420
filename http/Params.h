#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace pmx::http {

class WriteCallback;

enum class Method : uint8_t { Get = 0, Post = 1 };

// What to fetch and how. Built from (url, writer); the caller then overwrites the fields it
// needs. A plain copyable value; the writer is held by reference and must outlive every request
// built from these parameters.
struct Params {
    Params(std::string url, WriteCallback& writer);

    // Full URL, scheme included.
    std::string url;
    // Receives the response body.
    std::reference_wrapper<WriteCallback> writer;
    Method method = Method::Get;
    // POST body, sent as is.
    std::string body;
    // Sent as "Content-Type" with POST only.
    std::string contentType = "application/x-www-form-urlencoded";
    // Accept-Encoding value; ignored when a range is set.
    std::string acceptEncoding;
    // Inclusive byte range. rangeBegin 0 with rangeEnd -1 means no range is requested.
    uint64_t rangeBegin = 0;
    int64_t rangeEnd = -1;
    // Seconds; the connect phase.
    int64_t connectTimeout = 5;
    // Seconds; the whole request, 0 = none.
    int64_t timeout = 0;
    // A transfer slower than lowSpeedLimit bytes per second for lowSpeedTime seconds ends as a
    // time-out; applied only when both are positive.
    int64_t lowSpeedLimit = 0;
    int64_t lowSpeedTime = 0;
    std::string userAgent;
    // PEM file of the certificate authorities an https server must chain to; empty: the
    // system's store. The peer and its host name are verified either way.
    std::string caFile;

    bool HasRange() const { return rangeBegin != 0 || rangeEnd != -1; }
};

}  // namespace pmx::http
