#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "engine/model/TransferConfig.h"
#include "engine/optimizer/OptimizedRequestParams.h"

namespace pmx {

namespace http {
struct Status;
}
class NodeStatistics;

// Chooses the node and the HTTP limits of every chunk request of the engine, and learns from
// their outcomes. The time-out suggestions lengthen after every time-out and shorten after every
// success, within the configured bounds. One object serves all transfers.
// Thread-safe: one mutex serialises choice and learning completely.
class TransferOptimizer {
public:
    using Lock = std::unique_lock<std::mutex>;

    explicit TransferOptimizer(const TransferConfig& config);
    virtual ~TransferOptimizer();

    // Sets params' node, flags and limits. std::invalid_argument when there is no candidate.
    virtual void GetNode(OptimizedRequestParams& params) = 0;
    // Learns from a finished request to params.node (set by GetNode): the suggestions, then the
    // statistics. A request aborted by this side says nothing about the node and is ignored.
    virtual void UpdateNode(const OptimizedRequestParams& params, const http::Status& status);
    // The statistics the optimizer keeps for the node; here the node's own.
    virtual std::shared_ptr<NodeStatistics> GetStats(const std::shared_ptr<NodeManifest>& node);

    int64_t ConnectTimeoutSuggestion() const;
    int64_t LowSpeedTimeSuggestion() const;

    TransferOptimizer(const TransferOptimizer&) = delete;
    TransferOptimizer& operator=(const TransferOptimizer&) = delete;

protected:
    // The lock is passed to document that the caller holds it.
    virtual void UpdateNodeStatistics(const Lock& lock, const OptimizedRequestParams& params,
                                      const http::Status& status) = 0;
    void UpdateTimeoutSuggestions(const Lock& lock, const OptimizedRequestParams& params,
                                  const http::Status& status);
    // The limits of an ordinary request, from the suggestions.
    void SetDefaultParams(const Lock& lock, OptimizedRequestParams& params,
                          const std::shared_ptr<NodeManifest>& node) const;

    Lock Acquire() const { return Lock(mutex_); }
    const TransferConfig& Config() const { return config_; }

    // The time a chunk of `length` bytes may take when `workers` requests share `speed`:
    // at least `minimum`, the largest value when the product overflows.
    static int64_t RequestTimeout(uint64_t workers, uint64_t length, int64_t speed,
                                  int64_t minimum);
    static uint64_t ChunkLength(const OptimizedRequestParams& params);

private:
    mutable std::mutex mutex_;
    const TransferConfig config_;
    // Seconds. Protected by mutex_.
    int64_t connectTimeoutSuggestion_;
    int64_t lowSpeedTimeSuggestion_;
};

}  // namespace pmx
