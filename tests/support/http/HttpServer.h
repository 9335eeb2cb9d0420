#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/http/HttpCapture.h"
#include "tests/support/http/HttpContent.h"
#include "tests/support/http/HttpFault.h"

namespace pmx::test {

// An HTTP/1.1 server for tests, inside the test process: listens on 127.0.0.1 with an
// ephemeral port from construction until Stop() (or destruction), on one thread of its own.
// Serves registered bodies whole or by byte range (206 with Content-Range, 416 outside the
// body), keeps connections alive, applies programmable faults, records every request, and can
// act as a plain forward proxy to other servers on 127.0.0.1.
//
// Thread-safe: configure, inspect and stop it from any thread while it serves. Stop() closes
// every connection and joins the server thread before it returns.
class HttpServer {
public:
    HttpServer();
    ~HttpServer();

    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    uint16_t Port() const;
    // "127.0.0.1:<port>".
    std::string HostPort() const;
    // "http://127.0.0.1:<port>" + path.
    std::string Url(const std::string& path) const;

    // Serves `content` for GET and POST requests to `path` (the target without its query).
    // Unknown paths answer 404.
    void Serve(const std::string& path, std::shared_ptr<const HttpContent> content,
               const std::string& contentType = "application/octet-stream");
    void ServeBody(const std::string& path, std::string body,
                   const std::string& contentType = "application/octet-stream");
    void ServeFile(const std::string& path, const std::filesystem::path& file,
                   const std::string& contentType = "application/octet-stream");

    void AddFault(HttpFault fault);
    void ClearFaults();
    // Lets every answer held back so far (HttpFault::hold) go out.
    void ReleaseHeld();

    // Requests in absolute form ("GET http://127.0.0.1:p/x") are forwarded to that server;
    // any other host is refused with 502.
    void EnableForwardProxy();

    uint64_t AcceptedConnections() const;
    // Connections accepted and not yet closed.
    uint64_t OpenConnections() const;
    std::vector<HttpCapture> Captures() const;
    // Waits until at least `count` requests have arrived; false on time-out.
    bool WaitForCaptures(std::size_t count, std::chrono::milliseconds timeout) const;
    // Waits until no connection is open; false on time-out.
    bool WaitForNoOpenConnections(std::chrono::milliseconds timeout) const;

    void Stop();

private:
    class Impl;
    class Connection;
    std::shared_ptr<Impl> impl_;
};

}  // namespace pmx::test
