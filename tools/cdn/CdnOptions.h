#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "tools/cdn/NodeFaults.h"

namespace pmx::tools {

// Everything pmx-cdn needs to serve one folder on loopback. A plain value.
struct CdnOptions {
    // The folder to serve (a pmx-pack output).
    std::string root;
    // The manifest host's port; the nodes listen on the ports after it. 0: every port ephemeral.
    uint16_t port = 8000;
    unsigned nodes = 3;
    // The country of every geolocation answer.
    std::string country = "US";
    // Every POST body is appended here as one line; empty: bodies are dropped.
    std::string analyticsFile;
    // One line per request; empty: standard error.
    std::string accessLog;
    // How the nodes misbehave: by node number (from 1); nodes not listed serve faithfully.
    std::map<unsigned, NodeFaults> nodeFaults;
    // PEM certificate chain and private key: both given, every port serves TLS only; neither,
    // plain HTTP.
    std::string tlsCert;
    std::string tlsKey;
    // Seeds the fault draws, so a chaos run can be repeated; none: a random seed.
    std::optional<uint64_t> seed;
};

}  // namespace pmx::tools
