#pragma once

#include <cstdint>

#include <boost/property_tree/ptree_fwd.hpp>

#include "engine/statistics/IncrementalCounter.h"
#include "engine/statistics/NodeMetrics.h"

namespace pmx {

namespace http {
struct Status;
}

// Counts the requests sent to one download node: successes, errors by kind, bytes and times.
// Thread-safe: AddRequest may run on every transfer thread at once (lock-free atomic adds);
// GetIncrementalMetrics takes each counter's own mutex in turn.
class NodeStatistics {
public:
    NodeStatistics() = default;
    virtual ~NodeStatistics();

    // The log description: "Requests", "Errors", "Bytes", "Average Request Speed".
    virtual void Write(boost::property_tree::ptree& tree) const;
    // Records one finished request: states below 4 count as successes, the others as errors.
    // An aborted request is not recorded at all (see Records).
    virtual void AddRequest(const http::Status& status);

    // The increase of every counter since the previous call. Not one atomic snapshot: a request
    // recorded meanwhile may show in some deltas now and in the others next time, but totals
    // stay exact over successive reads.
    NodeMetrics GetIncrementalMetrics();

    // False for a request that tells nothing about the node: one aborted by this side.
    static bool Records(const http::Status& status);
    // The bytes-per-second sample of a request: 0 for an error state; times below 1 ms count as 1.
    static double Sample(const http::Status& status);
    // A non-negative double truncated to an unsigned integer, saturating at the largest value.
    static uint64_t Truncate(double value);

    NodeStatistics(const NodeStatistics&) = delete;
    NodeStatistics& operator=(const NodeStatistics&) = delete;

private:
    IncrementalCounter successes_;
    IncrementalCounter errors_;
    IncrementalCounter successBytes_;
    IncrementalCounter bytes_;
    IncrementalCounter firstByteTime_;
    IncrementalCounter requestTime_;
    IncrementalCounter successTime_;
    IncrementalCounter connectFailures_;
    IncrementalCounter httpServerErrors_;
    IncrementalCounter connectionsReset_;
    IncrementalCounter dataMismatches_;
    IncrementalCounter requestTimeouts_;
};

}  // namespace pmx
