/*
 * Tallies the finished requests of a node into separate counters and reports them in two ways.
 * AddRequest feeds the counters; Write reads their running totals, while GetIncrementalMetrics
 * moves each counter's mark, so writing the log description never uses up an increment. Records,
 * Sample and Truncate keep no state, and the normal model calls them too, so both layers skip the
 * same requests.
 */
#include "engine/statistics/NodeStatistics.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <boost/property_tree/ptree.hpp>

#include "http/Status.h"

namespace pmx {

namespace {

// Keeps the divisor in Sample above zero, and makes requestTime_ non-zero once a request has been
// recorded.
uint64_t AtLeastOneMs(uint64_t ms) { return std::max<uint64_t>(ms, 1); }

}  // namespace

NodeStatistics::~NodeStatistics() = default;

void NodeStatistics::AddRequest(const http::Status& status) {
    if (!Records(status)) return;
    const bool success = http::IsNonError(status.state);
    const uint64_t requestTime = AtLeastOneMs(status.requestTimeMs);
    bytes_.Add(status.bytesWritten);
    firstByteTime_.Add(AtLeastOneMs(status.firstByteTimeMs));
    requestTime_.Add(requestTime);
    if (success) {
        successes_.Add(1);
        successBytes_.Add(status.bytesWritten);
        successTime_.Add(requestTime);
        return;
    }
    // Every failure lands here; the switch only adds the kind. A state without a case of its own
    // therefore shows in errors_ alone, and the kinds may sum to less than the errors.
    errors_.Add(1);
    switch (status.state) {
        case http::State::ConnectFailed:
        case http::State::SslError:
            connectFailures_.Add(1);
            break;
        case http::State::HttpServerError:
            httpServerErrors_.Add(1);
            break;
        case http::State::ConnectionReset:
            connectionsReset_.Add(1);
            break;
        case http::State::DataMismatch:
            dataMismatches_.Add(1);
            break;
        case http::State::Timeout:
            requestTimeouts_.Add(1);
            break;
        default:
            break;
    }
}

NodeMetrics NodeStatistics::GetIncrementalMetrics() {
    NodeMetrics metrics;
    metrics.bytes = bytes_.TakeIncrement();
    metrics.successBytes = successBytes_.TakeIncrement();
    metrics.firstByteTime = firstByteTime_.TakeIncrement();
    metrics.requestTime = requestTime_.TakeIncrement();
    metrics.successTime = successTime_.TakeIncrement();
    // Must precede numRequests, which reuses the value: a second TakeIncrement on errors_ would
    // return only what arrived since this one.
    metrics.numErrors = errors_.TakeIncrement();
    metrics.numRequests = successes_.TakeIncrement() + metrics.numErrors;
    metrics.numConnectFailures = connectFailures_.TakeIncrement();
    metrics.numHttpServerErrors = httpServerErrors_.TakeIncrement();
    metrics.numConnectionsReset = connectionsReset_.TakeIncrement();
    metrics.numDataMismatches = dataMismatches_.TakeIncrement();
    metrics.numRequestTimeouts = requestTimeouts_.TakeIncrement();
    return metrics;
}

void NodeStatistics::Write(boost::property_tree::ptree& tree) const {
    // Read once, so the zero test and the division see the same value. For example, 3,000,000
    // successful bytes over 2,000 ms give 1,500,000 bytes per second.
    const uint64_t requestTime = requestTime_.Total();
    // The divisor is the time of all requests, failed ones included.
    const uint64_t speed =
        requestTime == 0 ? 0 : Truncate(successBytes_.Total() / (requestTime / 1000.0));
    tree.put("Requests", successes_.Total() + errors_.Total());
    tree.put("Errors", errors_.Total());
    tree.put("Bytes", bytes_.Total());
    tree.put("Average Request Speed", speed);
}

// A request is aborted by this side (a pause, a cancellation): its time and bytes say nothing
// about the node, and counting it as a success would lower the node's speed with every pause.
bool NodeStatistics::Records(const http::Status& status) {
    return status.state != http::State::Aborted;
}

double NodeStatistics::Sample(const http::Status& status) {
    if (!http::IsNonError(status.state)) return 0.0;
    // Converting to double first keeps the product from wrapping in 64 bits; 500 bytes in 250 ms
    // give 2,000.
    return static_cast<double>(status.bytesWritten) * 1000.0 /
           static_cast<double>(AtLeastOneMs(status.requestTimeMs));
}

uint64_t NodeStatistics::Truncate(double value) {
    // 2^64 exactly; every double at or above it saturates.
    constexpr double kLimit = 18446744073709551616.0;
    // Casting NaN or an out-of-range double to an integer is undefined, so both guards precede the
    // cast.
    if (!(value > 0.0)) return 0;  // also NaN
    if (value >= kLimit) return std::numeric_limits<uint64_t>::max();
    return static_cast<uint64_t>(value);
}

}  // namespace pmx
