#pragma once

#include <cstdint>

namespace pmx {

// The increase of a node's counters between two incremental reads. The member names are also
// the analytics keys. Times are in milliseconds.
struct NodeMetrics {
    uint64_t bytes = 0;
    uint64_t successBytes = 0;
    uint64_t firstByteTime = 0;
    uint64_t requestTime = 0;
    uint64_t successTime = 0;
    uint64_t numRequests = 0;
    uint64_t numErrors = 0;
    uint64_t numConnectFailures = 0;
    uint64_t numHttpServerErrors = 0;
    uint64_t numConnectionsReset = 0;
    uint64_t numDataMismatches = 0;
    uint64_t numRequestTimeouts = 0;
};

}  // namespace pmx
