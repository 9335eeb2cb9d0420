#pragma once

#include <cstdint>
#include <random>
#include <string>

namespace pmx::tools {

// How one download node misbehaves, for demos and chaos runs: the share of file answers that
// reset the connection part-way, answer 503, carry corrupted bytes or stall part-way, and a cap
// on the rate of every body. A plain value.
struct NodeFaults {
    enum class Fault { None, Reset, Unavailable, Corrupt, Stall };

    // Percent of file answers; each 0..100, together at most 100.
    double resetPercent = 0;
    double unavailablePercent = 0;
    double corruptPercent = 0;
    double stallPercent = 0;
    // Bytes per second of every body; 0: unlimited.
    uint64_t throttleBytesPerSecond = 0;

    // Applies "reset=10,503=10,corrupt=5,stall=5,throttle=1048576" (any subset, any order) on
    // top of the current values; an error text, or empty.
    std::string Apply(const std::string& spec);
    // The fault of one answer.
    Fault Draw(std::mt19937_64& random) const;
    bool Any() const;
};

const char* FaultName(NodeFaults::Fault fault);

}  // namespace pmx::tools
