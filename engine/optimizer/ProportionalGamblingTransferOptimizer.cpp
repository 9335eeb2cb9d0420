/*
 * Picks a node for each chunk request by gambling on which one will be fastest. A sole candidate
 * is taken at once, and a node without defined statistics is explored before any betting.
 * Otherwise sampled win chances become stakes, small stakes are raised, and the node is drawn in
 * proportion to them. Outcomes return through the base's UpdateNode into the per-node statistics,
 * which shape the next draw. The random engine and the statistics are shared by all requests, so
 * they are used under the base's mutex.
 */
#include "engine/optimizer/ProportionalGamblingTransferOptimizer.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "http/Status.h"

namespace pmx {

ProportionalGamblingTransferOptimizer::ProportionalGamblingTransferOptimizer(
    const TransferConfig& config)
    : ProportionalGamblingTransferOptimizer(config, std::random_device()()) {}

ProportionalGamblingTransferOptimizer::ProportionalGamblingTransferOptimizer(
    const TransferConfig& config, uint32_t seed)
    : TransferOptimizer(config),
      engine_(seed),
      collection_(ExponentialNormalNodeStatistics(config.statisticsSmoothing)) {}

void ProportionalGamblingTransferOptimizer::GetNode(OptimizedRequestParams& params) {
    const Lock lock = Acquire();
    const auto& candidates = params.candidates;
    if (candidates.empty()) {
        throw std::invalid_argument("TransferOptimizer::GetNode received empty nodelist");
    }
    if (candidates.size() == 1) {
        SetDefaultParams(lock, params, candidates.front());
        return;
    }
    StatisticsVector stats;
    // The statistics must line up with the candidates by index, because the steps below use one
    // index for both.
    collection_.Get(candidates, stats);
    if (auto unexplored = FindUnexploredNode(lock, candidates, stats)) {
        SetExplorationParams(lock, params, unexplored);
        return;
    }
    std::vector<double> bets =
        GetWeightedBetDistribution(candidates, EstimateWinDistribution(lock, stats));
    PerturbBetDistribution(bets);
    // The distribution normalises its weights, so the stakes need not sum to exactly 1. A stake of
    // 0 is never drawn, which is why small stakes are raised first.
    std::discrete_distribution<std::size_t> draw(bets.begin(), bets.end());
    SetDefaultParams(lock, params, candidates[draw(engine_)]);
}

std::shared_ptr<NodeStatistics> ProportionalGamblingTransferOptimizer::GetStats(
    const std::shared_ptr<NodeManifest>& node) {
    const Lock lock = Acquire();
    return collection_.Get(*node);
}

void ProportionalGamblingTransferOptimizer::UpdateNodeStatistics(
    const Lock& /*lock*/, const OptimizedRequestParams& params, const http::Status& status) {
    // Runs inside the base's UpdateNode, which holds the lock and has already filtered out
    // requests that are not recorded. params.node must be set.
    collection_.Get(*params.node)->AddRequest(status);
}

std::shared_ptr<NodeManifest> ProportionalGamblingTransferOptimizer::FindUnexploredNode(
    const Lock& /*lock*/, const std::vector<std::shared_ptr<NodeManifest>>& candidates,
    const StatisticsVector& stats) {
    std::vector<std::size_t> unexplored;
    for (std::size_t i = 0; i < stats.size(); ++i) {
        if (!stats[i]->Defined()) unexplored.push_back(i);
    }
    // Also protects the next line, where size() - 1 would wrap on an empty list.
    if (unexplored.empty()) return nullptr;
    std::uniform_int_distribution<std::size_t> pick(0, unexplored.size() - 1);
    // Two lookups: with nodes 1 and 3 unexplored, the pick is 0 or 1 and maps to candidate 1 or 3.
    return candidates[unexplored[pick(engine_)]];
}

void ProportionalGamblingTransferOptimizer::SetExplorationParams(
    const Lock& /*lock*/, OptimizedRequestParams& params,
    const std::shared_ptr<NodeManifest>& node) const {
    const TransferConfig& config = Config();
    const uint64_t workers = config.workerThreads;
    const int64_t speed = config.explorationMinimumSpeed;
    params.node = node;
    // A failed exploration costs the chunk none of its retries. forgiveTimeout stays false because
    // the retry is free already and an exploring time-out does not lengthen the suggestions.
    params.freeRetry = true;
    params.forgiveTimeout = false;
    params.exploring = true;
    params.connectTimeout = config.explorationConnectTimeout;
    params.timeout =
        RequestTimeout(workers, ChunkLength(params), speed, config.explorationRequestTimeoutMin);
    const auto signedWorkers = static_cast<int64_t>(workers);
    // Each worker gets an equal share of the speed: 100,000 bytes per second over 8 workers gives
    // 12,500. The integer division gives 0 when there are more workers than bytes per second.
    params.lowSpeedLimit = speed > 0 && signedWorkers > 0 ? speed / signedWorkers : 0;
    params.lowSpeedTime = config.explorationLowSpeedTime;
}

std::vector<double> ProportionalGamblingTransferOptimizer::EstimateWinDistribution(
    const StatisticsVector& stats) {
    // Sampling advances the shared random engine, hence the lock. GetNode calls the overload
    // taking a lock instead, since the mutex is not recursive and must not be acquired twice.
    const Lock lock = Acquire();
    return EstimateWinDistribution(lock, stats);
}

std::vector<double> ProportionalGamblingTransferOptimizer::EstimateWinDistribution(
    const Lock& /*lock*/, const StatisticsVector& stats) {
    const TransferConfig& config = Config();
    const uint64_t k = stats.size();
    if (k == 0) return {};
    // Each pass draws once per node, so the first term keeps the total number of draws within the
    // budget. With a budget of 10,000 and 100 samples per node, 5 nodes get min(2000, 500) = 500
    // passes and 50 nodes get min(200, 5000) = 200.
    const uint64_t passes = std::min(config.winSampleBudget / k, config.winSamplesPerNode * k);

    std::vector<double> mean(k);
    std::vector<double> deviation(k);
    for (uint64_t i = 0; i < k; ++i) {
        const auto parameters = stats[i]->GetParameters();
        mean[i] = parameters.mean;
        // A variance slightly below zero would make the square root NaN, and a NaN draw never wins
        // a comparison.
        deviation[i] = std::sqrt(std::max(parameters.variance, 0.0));
    }
    // Each node starts with one win, so none ends with a chance of 0. With 3 nodes and 297 passes,
    // a node that never wins still gets 1/300; the total below includes these extra wins.
    std::vector<uint64_t> wins(k, 1);
    std::normal_distribution<double> normal;
    for (uint64_t pass = 0; pass < passes; ++pass) {
        // From minus infinity, so that a pass in which every draw is below zero still goes to
        // the fastest draw rather than to the first candidate.
        double best = -std::numeric_limits<double>::infinity();
        uint64_t winner = 0;
        for (uint64_t i = 0; i < k; ++i) {
            const double x = normal(engine_) * deviation[i] + mean[i];
            if (x > best) {
                winner = i;
                best = x;
            }
        }
        ++wins[winner];
    }
    std::vector<double> p(k);
    const auto total = static_cast<double>(passes + k);
    for (uint64_t i = 0; i < k; ++i) p[i] = static_cast<double>(wins[i]) / total;
    return p;
}

// Returns stakes in candidate order that sum to 1 up to rounding. Example: weights 100 and 50 with
// p 0.6 and 0.4 give odds 0 and 1 and a final rate of 1.0 / 1.4, so the stakes are 0.84 and 0.16.
// Equal weights make all odds 0 and return p itself.
std::vector<double> ProportionalGamblingTransferOptimizer::GetWeightedBetDistribution(
    const std::vector<std::shared_ptr<NodeManifest>>& candidates, const std::vector<double>& p) {
    const std::size_t k = candidates.size();
    if (k == 0) return {};
    uint64_t heaviest = 0;
    for (const auto& node : candidates) heaviest = std::max(heaviest, node->Weight());

    std::vector<Horse> horses(k);
    for (std::size_t i = 0; i < k; ++i) {
        const uint64_t weight = candidates[i]->Weight();
        double odds = 0.0;
        if (heaviest != 0) {
            // The heaviest node gets odds 0 and lighter ones more. Weight 0 would divide by zero,
            // so it takes the largest odds, which sorts it behind the weighted nodes.
            odds = weight == 0 ? std::numeric_limits<double>::max()
                               : static_cast<double>(heaviest) / static_cast<double>(weight) - 1.0;
        }
        Horse& horse = horses[i];
        horse.index = i;
        horse.probability = p[i];
        horse.expectation = p[i] * odds;
        if (p[i] <= 0.0) {
            horse.ratio = 0.0;
        } else if (horse.expectation <= 0.0) {
            // Odds of 0 would divide by zero below; infinity puts these nodes first.
            horse.ratio = std::numeric_limits<double>::infinity();
        } else {
            horse.ratio = p[i] / horse.expectation;
        }
    }
    std::sort(horses.begin(), horses.end(),
              [](const Horse& a, const Horse& b) { return a.ratio > b.ratio; });

    double sumProbability = horses[0].probability;
    double sumExpectation = 1.0 + horses[0].expectation;
    double rate = sumProbability / sumExpectation;
    std::size_t accepted = 1;
    // A stake is positive exactly when its ratio exceeds the rate, so nodes join while that holds
    // for the next one. With p 0.9 at weight 100 and p 0.1 at weight 25, the second ratio is 1/3,
    // below the rate of 0.9, so it is left out with stake 0.
    while (accepted < k && (rate >= horses[accepted - 1].ratio || horses[accepted].ratio > rate)) {
        sumProbability += horses[accepted].probability;
        sumExpectation += horses[accepted].expectation;
        rate = sumProbability / sumExpectation;
        ++accepted;
    }

    std::vector<double> bets(k, 0.0);
    for (std::size_t h = 0; h < accepted; ++h) {
        const double stake = horses[h].probability / rate - horses[h].expectation;
        // A negative stake means the rule does not apply: bet in proportion instead.
        if (stake < 0.0) return p;
        bets[horses[h].index] = stake;
    }
    return bets;
}

void ProportionalGamblingTransferOptimizer::PerturbBetDistribution(
    std::vector<double>& bets) const {
    const double minimum = Config().betPerturbation;
    // Counted before any stake changes, since the share of each raise depends on it.
    const auto below = static_cast<double>(
        std::count_if(bets.begin(), bets.end(), [minimum](double b) { return b < minimum; }));
    if (below == 0) return;
    double added = 0.0;
    for (double& bet : bets) {
        if (bet >= minimum) continue;
        // The small stakes share one minimum between them, so together they gain at most that much
        // and may stay below it. With a minimum of 0.01, stakes 1, 0, 0 become 1, 0.005, 0.005.
        const double raised = std::min(minimum, minimum / below + bet);
        added += raised - bet;
        bet = raised;
    }
    // Assumes that the stakes summed to 1 on entry; dividing by the new sum restores that.
    for (double& bet : bets) bet /= 1.0 + added;
}

}  // namespace pmx
