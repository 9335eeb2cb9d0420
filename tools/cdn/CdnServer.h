#pragma once

#include <cstdint>
#include <fstream>
#include <memory>
#include <vector>

#include "tools/cdn/CdnOptions.h"

namespace pmx::tools {

// A content server for development and tests: serves a folder over HTTP/1.1 on 127.0.0.1 from
// one port for the manifest host and one per download node, each port serving the whole folder,
// every port over TLS only when the options name a certificate and key.
// GET and HEAD of files with single byte ranges (206, 416), keep-alive, the geolocation answer at
// "/geo-location", and an analytics sink that appends every POST body to a JSON-lines file.
// Every request is written to the access log. Nodes may be told to misbehave (NodeFaults), with
// seeded draws so that a chaos run can be repeated.
//
// Ports are bound by the constructor (std::runtime_error when one cannot be). Run() serves on
// the calling thread until Stop() or, after StopOnSignals(), SIGINT or SIGTERM; destruction
// closes every connection. Stop() and the port accessors are thread-safe (the ports stay known
// after Stop()); everything else belongs to one thread.
class CdnServer {
public:
    explicit CdnServer(const CdnOptions& options);
    ~CdnServer();

    CdnServer(const CdnServer&) = delete;
    CdnServer& operator=(const CdnServer&) = delete;

    uint16_t ManifestPort() const;
    std::vector<uint16_t> NodePorts() const;
    // The seed of the fault draws (the given one, or the random one chosen).
    uint64_t Seed() const;

    // TLS handshakes completed on every port, and how many of them resumed an earlier session
    // (none without TLS). Read once Run() has returned.
    struct TlsCounts {
        uint64_t handshakes = 0;
        uint64_t resumed = 0;
    };
    TlsCounts Handshakes() const;

    void StopOnSignals();
    void Run();
    void Stop();

private:
    class Impl;
    template <typename Stream>
    class Connection;
    std::unique_ptr<Impl> impl_;
};

}  // namespace pmx::tools
