#pragma once

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "engine/optimizer/TransferOptimizer.h"
#include "engine/statistics/ExponentialNormalNodeStatistics.h"
#include "engine/statistics/NodeStatisticsCollection.h"

namespace pmx {

// Treats node choice as a bet: each node's chance to be the fastest is estimated by sampling
// its speed model, the node-list weights act as odds, the stakes follow a Kelly-style
// proportional rule with a minimum stake that keeps every node in play, and the node is drawn in
// proportion to its stake. Nodes with too few recorded requests are explored first.
// Thread-safe as its base: the random engine and the statistics are used only under the lock.
class ProportionalGamblingTransferOptimizer : public TransferOptimizer {
public:
    using StatisticsVector = std::vector<std::shared_ptr<ExponentialNormalNodeStatistics>>;

    // A working record of the stake computation.
    struct Horse {
        // Position in the candidate list.
        uint64_t index = 0;
        // Estimated chance to be the fastest.
        double probability = 0.0;
        // probability × odds.
        double expectation = 0.0;
        // The sort key: probability / expectation.
        double ratio = 0.0;
    };

    // Seeded from the system's random device, so that clients started together choose apart.
    explicit ProportionalGamblingTransferOptimizer(const TransferConfig& config);
    // A fixed seed makes the choices reproducible.
    ProportionalGamblingTransferOptimizer(const TransferConfig& config, uint32_t seed);

    void GetNode(OptimizedRequestParams& params) override;
    // The optimizer's own statistics for the node's host, created on first use.
    std::shared_ptr<NodeStatistics> GetStats(const std::shared_ptr<NodeManifest>& node) override;

    // Each node's chance to be the fastest, from sampling passes over the models; every entry is
    // positive and they sum to 1.
    std::vector<double> EstimateWinDistribution(const StatisticsVector& stats);
    // Kelly-style stakes for the win probabilities p, with the weights as odds.
    static std::vector<double> GetWeightedBetDistribution(
        const std::vector<std::shared_ptr<NodeManifest>>& candidates, const std::vector<double>& p);
    // Raises every stake below the configured minimum, then rescales.
    void PerturbBetDistribution(std::vector<double>& bets) const;

protected:
    void UpdateNodeStatistics(const Lock& lock, const OptimizedRequestParams& params,
                              const http::Status& status) override;

private:
    // The candidate whose statistics are not defined yet, picked at random; null if none.
    std::shared_ptr<NodeManifest> FindUnexploredNode(
        const Lock& lock, const std::vector<std::shared_ptr<NodeManifest>>& candidates,
        const StatisticsVector& stats);
    std::vector<double> EstimateWinDistribution(const Lock& lock, const StatisticsVector& stats);
    void SetExplorationParams(const Lock& lock, OptimizedRequestParams& params,
                              const std::shared_ptr<NodeManifest>& node) const;

    // Protected by the base's mutex.
    std::mt19937 engine_;
    NodeStatisticsCollection<ExponentialNormalNodeStatistics> collection_;
};

}  // namespace pmx
