#include <atomic>
#include <cmath>
#include <limits>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <boost/property_tree/ptree.hpp>
#include <gtest/gtest.h>

#include "engine/manifest/StandardNodeManifest.h"
#include "engine/optimizer/ProportionalGamblingTransferOptimizer.h"
#include "http/Status.h"

namespace pmx {
namespace {

using http::State;
using NodePtr = std::shared_ptr<NodeManifest>;
using Optimizer = ProportionalGamblingTransferOptimizer;

constexpr uint32_t kSeed = 20261215;

NodePtr Node(const std::string& host, uint64_t weight = 1) {
    boost::property_tree::ptree tree;
    tree.put("NodeId", host);
    tree.put("Host", host);
    tree.put("Weight", weight);
    return std::make_shared<StandardNodeManifest>(tree);
}

TransferConfig Config(uint64_t workers = 16) {
    TransferConfig config;
    config.workerThreads = workers;
    return config;
}

// A request of `bytes` bytes taking one second: a speed sample of exactly `bytes` per second.
http::Status Outcome(State state, uint64_t bytes = 0) {
    http::Status status(state, bytes);
    status.requestTimeMs = 1000;
    return status;
}

// A 1 MiB chunk that may go to any of `nodes`.
OptimizedRequestParams Chunk(std::vector<NodePtr> nodes) {
    OptimizedRequestParams params;
    params.candidates = std::move(nodes);
    params.firstByte = 1 << 20;
    params.lastByte = (2 << 20) - 1;
    return params;
}

// Makes the optimizer's model of `node` defined, at `speed` bytes per second.
void Teach(Optimizer& optimizer, const NodePtr& node, uint64_t speed, int requests = 2) {
    OptimizedRequestParams params = Chunk({node});
    params.node = node;
    params.exploring = true;  // leaves the time-out suggestions alone
    for (int i = 0; i < requests; ++i) optimizer.UpdateNode(params, Outcome(State::Success, speed));
}

uint64_t RecordedRequests(const NodeStatistics& stats) {
    boost::property_tree::ptree tree;
    stats.Write(tree);
    return std::stoull(tree.get<std::string>("Requests"));
}

struct ChoiceCase {
    const char* name;
    // Requests recorded per node before the choice; the nodes are "a", "b", ...
    std::vector<int> recorded;
    // The nodes the choice may fall on.
    std::vector<std::string> expectedHosts;
    bool exploring;
};

void PrintTo(const ChoiceCase& c, std::ostream* os) { *os << c.name; }

class ChoiceTest : public testing::TestWithParam<ChoiceCase> {};

TEST_P(ChoiceTest, ChoosesNodeAndLimits) {
    const ChoiceCase& c = GetParam();
    Optimizer optimizer(Config(), kSeed);
    std::vector<NodePtr> nodes;
    for (std::size_t i = 0; i < c.recorded.size(); ++i) {
        nodes.push_back(Node(std::string(1, static_cast<char>('a' + i))));
        // A single candidate is chosen even though it only ever failed.
        Teach(optimizer, nodes.back(), c.recorded.size() == 1 ? 0 : 1000000, c.recorded[i]);
    }
    OptimizedRequestParams params = Chunk(nodes);
    optimizer.GetNode(params);

    ASSERT_TRUE(params.node);
    EXPECT_NE(std::find(c.expectedHosts.begin(), c.expectedHosts.end(), params.node->Host()),
              c.expectedHosts.end())
        << params.node->Host();
    EXPECT_EQ(params.exploring, c.exploring);
    EXPECT_EQ(params.freeRetry, c.exploring);
    if (c.exploring) {
        EXPECT_FALSE(params.forgiveTimeout);
        EXPECT_EQ(params.connectTimeout, 2);
        EXPECT_EQ(params.lowSpeedTime, 3);
        // 16 workers share 32768 bytes per second: 2048 each, 512 s for the MiB.
        EXPECT_EQ(params.lowSpeedLimit, 2048);
        EXPECT_EQ(params.timeout, 512);
    } else {
        EXPECT_TRUE(params.forgiveTimeout);
        EXPECT_EQ(params.connectTimeout, 3);
        EXPECT_EQ(params.lowSpeedTime, 5);
        // 16 × 1 048 576 / 7168.
        EXPECT_EQ(params.timeout, 2340);
        EXPECT_EQ(params.lowSpeedLimit, 7168 / 16);
    }
}

INSTANTIATE_TEST_SUITE_P(
    WorkedExamples, ChoiceTest,
    testing::Values(ChoiceCase{"SingleCandidateWithPoorStatistics", {5}, {"a"}, false},
                    ChoiceCase{"SingleUnexploredCandidate", {0}, {"a"}, false},
                    ChoiceCase{"UndefinedNodeExploredFirst", {2, 1}, {"b"}, true},
                    ChoiceCase{"OneOfTheUndefinedNodes", {0, 3, 1}, {"a", "c"}, true},
                    ChoiceCase{"AllDefined", {2, 2, 2}, {"a", "b", "c"}, false}),
    [](const testing::TestParamInfo<ChoiceCase>& info) { return info.param.name; });

TEST(TransferOptimizerTest, EmptyCandidateListThrows) {
    Optimizer optimizer(Config(), kSeed);
    OptimizedRequestParams params;
    try {
        optimizer.GetNode(params);
        FAIL() << "no exception";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "TransferOptimizer::GetNode received empty nodelist");
    }
}

TEST(TransferOptimizerTest, LimitsForFewWorkersAndNoMinimumSpeed) {
    TransferConfig config = Config(0);
    config.minimumSpeed = 0;
    config.explorationMinimumSpeed = 0;
    Optimizer optimizer(config, kSeed);
    const NodePtr a = Node("a");
    const NodePtr b = Node("b");

    OptimizedRequestParams single = Chunk({a});
    optimizer.GetNode(single);
    EXPECT_EQ(single.lowSpeedLimit, 0);  // workers 0: the minimum speed itself
    EXPECT_EQ(single.timeout, 10);       // 0 × L, raised to the minimum
    OptimizedRequestParams exploring = Chunk({a, b});
    optimizer.GetNode(exploring);
    ASSERT_TRUE(exploring.exploring);
    EXPECT_EQ(exploring.lowSpeedLimit, 0);
    EXPECT_EQ(exploring.timeout, 3);
}

// One step of the time-out ladder: an outcome, and the suggestions it leaves.
struct LadderStep {
    State state;
    bool exploring;
    int64_t connect;
    int64_t lowSpeed;
    // Whether the node's statistics record the request.
    bool recorded;
};

TEST(TransferOptimizerTest, TimeoutSuggestionsLearnFromOrdinaryOutcomes) {
    const std::vector<LadderStep> ladder = {
        {State::Timeout, false, 6, 10, true},
        {State::Timeout, false, 12, 20, true},
        {State::Timeout, false, 15, 40, true},
        {State::Success, false, 14, 39, true},
        // Exploration outcomes teach the statistics, never the suggestions.
        {State::Timeout, true, 14, 39, true},
        {State::Success, true, 14, 39, true},
        {State::ConnectFailed, false, 14, 39, true},
        // A request aborted by this side says nothing about the node.
        {State::Aborted, false, 14, 39, false},
        {State::Timeout, false, 15, 60, true},
        {State::Timeout, false, 15, 60, true},
        {State::Success, false, 14, 59, true},
    };
    Optimizer optimizer(Config(), kSeed);
    const NodePtr node = Node("a");
    EXPECT_EQ(optimizer.ConnectTimeoutSuggestion(), 3);
    EXPECT_EQ(optimizer.LowSpeedTimeSuggestion(), 5);
    uint64_t expectedRequests = 0;
    for (std::size_t i = 0; i < ladder.size(); ++i) {
        const LadderStep& step = ladder[i];
        OptimizedRequestParams params = Chunk({node});
        params.node = node;
        params.exploring = step.exploring;
        optimizer.UpdateNode(params, Outcome(step.state, 1000));
        expectedRequests += step.recorded ? 1 : 0;
        SCOPED_TRACE("step " + std::to_string(i));
        EXPECT_EQ(optimizer.ConnectTimeoutSuggestion(), step.connect);
        EXPECT_EQ(optimizer.LowSpeedTimeSuggestion(), step.lowSpeed);
        EXPECT_EQ(RecordedRequests(*optimizer.GetStats(node)), expectedRequests);
    }
    // Both suggestions at their maximum: a time-out can no longer be answered by longer limits.
    for (int i = 0; i < 3; ++i) {
        OptimizedRequestParams params = Chunk({node});
        params.node = node;
        optimizer.UpdateNode(params, Outcome(State::Timeout));
    }
    OptimizedRequestParams params = Chunk({node});
    optimizer.GetNode(params);
    EXPECT_EQ(params.connectTimeout, 15);
    EXPECT_EQ(params.lowSpeedTime, 60);
    EXPECT_FALSE(params.forgiveTimeout);
}

TEST(TransferOptimizerTest, StatisticsAreKeptPerHostApartFromTheNodes) {
    Optimizer optimizer(Config(), kSeed);
    const NodePtr a = Node("a");
    const NodePtr sameHost = Node("a", 5);
    Teach(optimizer, a, 1000, 3);
    EXPECT_EQ(optimizer.GetStats(a), optimizer.GetStats(sameHost));
    EXPECT_EQ(RecordedRequests(*optimizer.GetStats(a)), 3u);
    // The node's own statistics are fed by the chunk work, not by the optimizer.
    EXPECT_EQ(RecordedRequests(*a->Stats()), 0u);
}

struct BetCase {
    const char* name;
    std::vector<uint64_t> weights;
    std::vector<double> p;
    std::vector<double> stakes;
    std::vector<double> perturbed;
};

void PrintTo(const BetCase& c, std::ostream* os) { *os << c.name; }

class BetTest : public testing::TestWithParam<BetCase> {};

TEST_P(BetTest, StakesAndMinimumStake) {
    const BetCase& c = GetParam();
    std::vector<NodePtr> nodes;
    for (std::size_t i = 0; i < c.weights.size(); ++i) {
        nodes.push_back(Node("n" + std::to_string(i), c.weights[i]));
    }
    std::vector<double> bets = Optimizer::GetWeightedBetDistribution(nodes, c.p);
    ASSERT_EQ(bets.size(), c.stakes.size());
    for (std::size_t i = 0; i < bets.size(); ++i) EXPECT_NEAR(bets[i], c.stakes[i], 1e-12) << i;

    Optimizer optimizer(Config(), kSeed);
    optimizer.PerturbBetDistribution(bets);
    for (std::size_t i = 0; i < bets.size(); ++i) EXPECT_NEAR(bets[i], c.perturbed[i], 1e-12) << i;
}

INSTANTIATE_TEST_SUITE_P(
    WorkedExamples, BetTest,
    testing::Values(
        // Odds 0 everywhere: every horse accepted, R = 1, stakes = win probabilities.
        BetCase{"EqualWeights", {3, 3, 3}, {0.5, 0.3, 0.2}, {0.5, 0.3, 0.2}, {0.5, 0.3, 0.2}},
        // Odds 0 and 1: R = 1 / 1.2, stakes 0.96 and 0.04; 0.04 is raised to 0.05.
        BetCase{"WeightsTwoToOne", {2, 1}, {0.8, 0.2}, {0.96, 0.04}, {0.96 / 1.01, 0.05 / 1.01}},
        // The same with the heavier node second.
        BetCase{"HeavierNodeSecond", {1, 2}, {0.2, 0.8}, {0.04, 0.96}, {0.05 / 1.01, 0.96 / 1.01}},
        // A node of weight 0 is not accepted, but the minimum stake keeps it in play.
        BetCase{"ZeroWeight", {1, 0}, {0.5, 0.5}, {1.0, 0.0}, {1.0 / 1.05, 0.05 / 1.05}},
        // No weight at all: no odds, pure proportional stakes.
        BetCase{"AllWeightsZero", {0, 0}, {0.6, 0.4}, {0.6, 0.4}, {0.6, 0.4}},
        // Odds 0, 2 and 1: the node of odds 1 is accepted (ratio 1 > R = 0.6), the one of
        // odds 2 is not (ratio 0.5 < R = 2 / 3) and gets the minimum stake.
        BetCase{"PartlyAccepted",
                {6, 2, 3},
                {0.6, 0.2, 0.2},
                {0.9, 0.0, 0.1},
                {0.9 / 1.05, 0.05 / 1.05, 0.1 / 1.05}},
        // Odds 0, 2 and 2: only the heaviest is accepted; the two others share the minimum
        // stake, min(0.05, 0.05 / 2 + 0).
        BetCase{"OnlyTheHeaviestAccepted",
                {6, 2, 2},
                {0.6, 0.2, 0.2},
                {1.0, 0.0, 0.0},
                {1.0 / 1.05, 0.025 / 1.05, 0.025 / 1.05}}),
    [](const testing::TestParamInfo<BetCase>& info) { return info.param.name; });

// Two equal models whose draws fall below zero half the time: every pass must
// go to the larger draw, not to the first candidate.
TEST(TransferOptimizerTest, WinsGoToTheLargestDrawEvenBelowZero) {
    TransferConfig config = Config();
    config.winSamplesPerNode = 5000;
    Optimizer optimizer(config, kSeed);
    Optimizer::StatisticsVector stats;
    for (uint64_t speed : {1000000u, 1000000u}) {
        auto model = std::make_shared<ExponentialNormalNodeStatistics>(0.3);
        model->AddRequest(Outcome(State::Success, speed));
        // Errors pull the mean towards zero much faster than the deviation.
        for (int i = 0; i < 40; ++i) model->AddRequest(Outcome(State::Timeout));
        stats.push_back(model);
    }
    ASSERT_LT(stats[0]->GetParameters().mean, 1.0);
    ASSERT_GT(stats[0]->GetParameters().variance, 1e4);

    const std::vector<double> p = optimizer.EstimateWinDistribution(stats);
    ASSERT_EQ(p.size(), 2u);
    EXPECT_NEAR(p[0] + p[1], 1.0, 1e-12);
    // Starting each pass from 0 gave the first candidate about 5/8.
    EXPECT_NEAR(p[0], 0.5, 0.05);
}

TEST(TransferOptimizerTest, FasterNodeWinsMostDrawsAndASeedRepeatsTheChoices) {
    Optimizer optimizer(Config(), kSeed);
    Optimizer again(Config(), kSeed);
    const NodePtr slow = Node("slow");
    const NodePtr fast = Node("fast");
    for (Optimizer* o : {&optimizer, &again}) {
        Teach(*o, slow, 100000, 4);
        Teach(*o, fast, 2000000, 4);
    }
    int fastWins = 0;
    bool sameChoices = true;
    constexpr int kDraws = 400;
    for (int i = 0; i < kDraws; ++i) {
        OptimizedRequestParams params = Chunk({slow, fast});
        OptimizedRequestParams repeated = params;
        optimizer.GetNode(params);
        again.GetNode(repeated);
        ASSERT_FALSE(params.exploring);
        fastWins += params.node == fast ? 1 : 0;
        sameChoices = sameChoices && params.node == repeated.node;
    }
    // The fast node's stake is about 0.95; the slow one keeps its minimum stake.
    EXPECT_GT(fastWins, kDraws * 3 / 4);
    EXPECT_LT(fastWins, kDraws);
    EXPECT_TRUE(sameChoices);
}

// Pool threads choose and learn at once: every choice is a candidate with sane limits, the
// suggestions stay within their bounds, and no recorded request is lost.
TEST(TransferOptimizerTest, ConcurrentChoiceAndLearningKeepInvariants) {
    const TransferConfig config = Config(4);
    Optimizer optimizer(config);
    const std::vector<NodePtr> nodes = {Node("a", 1), Node("b", 2), Node("c", 3)};
    constexpr int kThreads = 4;
    constexpr int kRounds = 300;
    const State outcomes[] = {State::Success, State::Timeout, State::ConnectFailed, State::Aborted};
    std::atomic<uint64_t> recorded{0};
    std::atomic<int> violations{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kRounds; ++i) {
                std::vector<NodePtr> candidates(nodes.begin() + (i + t) % 3, nodes.end());
                OptimizedRequestParams params = Chunk(candidates);
                optimizer.GetNode(params);
                const bool isCandidate = std::find(candidates.begin(), candidates.end(),
                                                   params.node) != candidates.end();
                const bool limitsSane = params.connectTimeout >= config.explorationConnectTimeout &&
                                        params.connectTimeout <= config.connectTimeoutMax &&
                                        params.timeout > 0 && params.lowSpeedLimit > 0 &&
                                        params.lowSpeedTime > 0 &&
                                        params.lowSpeedTime <= config.lowSpeedTimeMax;
                if (!isCandidate || !limitsSane) ++violations;
                const State state = outcomes[(i * 7 + t) % 4];
                optimizer.UpdateNode(params,
                                     Outcome(state, 100000 * (params.node == nodes[2] ? 3 : 1)));
                if (state != State::Aborted) ++recorded;
                const int64_t connect = optimizer.ConnectTimeoutSuggestion();
                if (connect < config.connectTimeoutMin || connect > config.connectTimeoutMax) {
                    ++violations;
                }
            }
        });
    }
    for (auto& thread : threads) thread.join();

    EXPECT_EQ(violations.load(), 0);
    uint64_t total = 0;
    for (const auto& node : nodes) total += RecordedRequests(*optimizer.GetStats(node));
    EXPECT_EQ(total, recorded.load());
    EXPECT_GE(optimizer.LowSpeedTimeSuggestion(), config.lowSpeedTimeMin);
    EXPECT_LE(optimizer.LowSpeedTimeSuggestion(), config.lowSpeedTimeMax);
}

}  // namespace
}  // namespace pmx
