/*
 * Holds what optimizers share: the learned time-out suggestions and the limits derived from them.
 * A finished request lengthens or shortens the suggestions and then reaches the subclass's
 * statistics, both under one lock, so a concurrent choice sees either none or all of that
 * learning. The subclass's GetNode calls SetDefaultParams to turn the current suggestions into the
 * limits of the next ordinary request.
 */
#include "engine/optimizer/TransferOptimizer.h"

#include <algorithm>
#include <limits>

#include "engine/statistics/NodeStatistics.h"
#include "http/Status.h"

namespace pmx {

namespace {

// The largest value that can be doubled within int64: twice 2^62 - 1 is 2^63 - 2.
constexpr int64_t kDoublingLimit = (int64_t{1} << 62) - 1;

// Doubles up to the maximum: from 5 with a maximum of 30 the steps are 10, 20, 30. A suggestion of
// 0 stays 0.
int64_t Lengthened(int64_t suggestion, int64_t maximum) {
    if (suggestion >= kDoublingLimit) return suggestion;
    return std::min(suggestion * 2, maximum);
}

// Gives back one second per success, far slower than the doubling, so going from 30 down to 5
// takes 25 successes.
int64_t Shortened(int64_t suggestion, int64_t minimum) {
    if (suggestion <= 0) return suggestion;
    return std::max(suggestion - 1, minimum);
}

}  // namespace

// Both suggestions start at their minimum. The configuration is copied, so later changes to the
// caller's object have no effect here.
TransferOptimizer::TransferOptimizer(const TransferConfig& config)
    : config_(config),
      connectTimeoutSuggestion_(config.connectTimeoutMin),
      lowSpeedTimeSuggestion_(config.lowSpeedTimeMin) {}

TransferOptimizer::~TransferOptimizer() = default;

void TransferOptimizer::UpdateNode(const OptimizedRequestParams& params,
                                   const http::Status& status) {
    if (!NodeStatistics::Records(status)) return;
    const Lock lock = Acquire();
    UpdateTimeoutSuggestions(lock, params, status);
    UpdateNodeStatistics(lock, params, status);
}

// Touches none of the state behind the mutex, so it takes no lock.
std::shared_ptr<NodeStatistics> TransferOptimizer::GetStats(
    const std::shared_ptr<NodeManifest>& node) {
    return node->Stats();
}

int64_t TransferOptimizer::ConnectTimeoutSuggestion() const {
    const Lock lock = Acquire();
    return connectTimeoutSuggestion_;
}

int64_t TransferOptimizer::LowSpeedTimeSuggestion() const {
    const Lock lock = Acquire();
    return lowSpeedTimeSuggestion_;
}

void TransferOptimizer::UpdateTimeoutSuggestions(const Lock& /*lock*/,
                                                 const OptimizedRequestParams& params,
                                                 const http::Status& status) {
    // An exploring request runs with its own short limits, so its time-out says nothing about
    // the ordinary ones.
    if (params.exploring) return;
    if (status.state == http::State::Timeout) {
        // The state does not tell which limit ran out, so both are lengthened. Outcomes other than
        // a time-out or a success change neither.
        connectTimeoutSuggestion_ =
            Lengthened(connectTimeoutSuggestion_, config_.connectTimeoutMax);
        lowSpeedTimeSuggestion_ = Lengthened(lowSpeedTimeSuggestion_, config_.lowSpeedTimeMax);
    } else if (status.state == http::State::Success) {
        connectTimeoutSuggestion_ = Shortened(connectTimeoutSuggestion_, config_.connectTimeoutMin);
        lowSpeedTimeSuggestion_ = Shortened(lowSpeedTimeSuggestion_, config_.lowSpeedTimeMin);
    }
}

// Needs the byte range in params to be set already, because the request time-out is derived from
// the chunk's length.
void TransferOptimizer::SetDefaultParams(const Lock& /*lock*/, OptimizedRequestParams& params,
                                         const std::shared_ptr<NodeManifest>& node) const {
    const uint64_t workers = config_.workerThreads;
    params.node = node;
    params.freeRetry = false;
    params.exploring = false;
    // True while at least one suggestion can still grow; with both at their maximum, a repeat
    // would run under the same limits.
    params.forgiveTimeout = connectTimeoutSuggestion_ < config_.connectTimeoutMax ||
                            lowSpeedTimeSuggestion_ < config_.lowSpeedTimeMax;
    params.connectTimeout = connectTimeoutSuggestion_;
    params.lowSpeedTime = lowSpeedTimeSuggestion_;
    params.timeout = RequestTimeout(workers, ChunkLength(params), config_.minimumSpeed,
                                    config_.requestTimeoutMin);
    // The parallel requests share the minimum speed.
    const auto signedWorkers = static_cast<int64_t>(workers);
    // A worker count above the int64 range turns negative in the cast and gets the smallest limit.
    if (signedWorkers < 0) {
        params.lowSpeedLimit = 1;
    } else if (signedWorkers == 0) {
        params.lowSpeedLimit = config_.minimumSpeed;
    } else {
        // Never below 1: a minimum speed of 10 over 16 workers would otherwise round down to 0.
        params.lowSpeedLimit = std::max<int64_t>(config_.minimumSpeed / signedWorkers, 1);
    }
}

int64_t TransferOptimizer::RequestTimeout(uint64_t workers, uint64_t length, int64_t speed,
                                          int64_t minimum) {
    // With 8 workers, a chunk of 1,048,576 bytes and a speed of 100,000, this gives 8,388,608 /
    // 100,000 = 83 seconds. A speed of 0 or less skips the division and leaves the plain product.
    uint64_t seconds = workers * length;
    if (speed > 0) seconds /= static_cast<uint64_t>(speed);
    const auto signedSeconds = static_cast<int64_t>(seconds);
    // A value above the int64 range turns negative in the cast and becomes the longest time-out.
    if (signedSeconds < 0) return std::numeric_limits<int64_t>::max();
    return std::max(signedSeconds, minimum);
}

uint64_t TransferOptimizer::ChunkLength(const OptimizedRequestParams& params) {
    // Both ends are inclusive, hence the + 1: bytes 0 to 1,048,575 make 1,048,576.
    return params.lastByte - params.firstByte + 1;
}

}  // namespace pmx
