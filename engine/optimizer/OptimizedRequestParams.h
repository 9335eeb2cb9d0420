#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/manifest/NodeManifest.h"

namespace pmx {

// What the optimizer reads and writes for one chunk request: the nodes still open to the chunk,
// its byte range, and the node and limits chosen for the next attempt. The chunk work keeps one
// for the chunk's whole life, so the candidates carry over from one attempt to the next.
// A plain value; its owner serialises access.
struct OptimizedRequestParams {
    // Nodes not yet used for this chunk.
    std::vector<std::shared_ptr<NodeManifest>> candidates;
    // The chunk's bytes, both ends inclusive.
    uint64_t firstByte = 0;
    uint64_t lastByte = 0;

    std::shared_ptr<NodeManifest> node;
    // The next retry does not count against the request's retry limit.
    bool freeRetry = false;
    // A time-out of the next request may be answered by longer limits, so it sets freeRetry.
    bool forgiveTimeout = false;
    // The request explores a node the optimizer knows too little about.
    bool exploring = false;

    // The HTTP limits: seconds, and bytes per second for lowSpeedLimit.
    int64_t connectTimeout = 0;
    int64_t timeout = 0;
    int64_t lowSpeedLimit = 0;
    int64_t lowSpeedTime = 0;
};

}  // namespace pmx
