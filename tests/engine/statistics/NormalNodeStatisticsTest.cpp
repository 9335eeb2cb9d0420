/*
 * Checks two running models of a node's speed, a plain mean with sample variance and an
 * exponentially smoothed one, and the collection that keeps one model per host. Requests last one
 * second, so a successful sample equals the byte count and the expected figures can be worked out
 * by hand. Successes and errors move the model, aborted requests do not. The request counters are
 * kept apart from it: a copy takes the model and starts counting anew.
 */
#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include <boost/property_tree/ptree.hpp>
#include <gtest/gtest.h>

#include "engine/statistics/ExponentialNormalNodeStatistics.h"
#include "engine/statistics/NodeStatisticsCollection.h"
#include "engine/statistics/NormalNodeStatistics.h"
#include "http/Status.h"

namespace pmx {
namespace {

using http::State;

// A request of `bytes` bytes taking 1000 ms: a sample of exactly `bytes` bytes per second.
http::Status OneSecond(uint64_t bytes, State state = State::Success) {
    http::Status status(state, bytes);
    status.requestTimeMs = 1000;
    return status;
}

TEST(NormalNodeStatisticsTest, FreshModels) {
    NormalNodeStatistics normal;
    EXPECT_EQ(normal.GetParameters().mean, 0.0);
    EXPECT_EQ(normal.GetParameters().variance, 1.0);
    EXPECT_FALSE(normal.Defined());

    // The smoothed model starts from variance 0 because that value enters its first update; the
    // plain model shows 1 until it has a variance of its own.
    ExponentialNormalNodeStatistics exponential(0.3);
    EXPECT_EQ(exponential.GetParameters().mean, 0.0);
    EXPECT_EQ(exponential.GetParameters().variance, 0.0);
    EXPECT_FALSE(exponential.Defined());
}

TEST(NormalNodeStatisticsTest, WelfordMeanAndSampleVariance) {
    NormalNodeStatistics stats;
    // One sample has no sample variance, as the divisor n - 1 would be 0, so the initial 1 stays
    // and the model is not yet defined.
    stats.AddRequest(OneSecond(1000));
    EXPECT_FALSE(stats.Defined());
    EXPECT_EQ(stats.GetParameters().variance, 1.0);
    stats.AddRequest(OneSecond(2000));
    stats.AddRequest(OneSecond(6000));
    EXPECT_TRUE(stats.Defined());
    EXPECT_DOUBLE_EQ(stats.GetParameters().mean, 3000.0);
    // ((1000-3000)^2 + (2000-3000)^2 + (6000-3000)^2) / 2
    EXPECT_DOUBLE_EQ(stats.GetParameters().variance, 7000000.0);
}

TEST(NormalNodeStatisticsTest, AnErrorAddsMoreZeroSamplesTheLongerTheHistory) {
    // In these cases an error adds 1 + successes / 10 zeros, in integer division: 9 successes get
    // one, 10 get two, 100 get eleven. After 10 successes the mean is therefore 5000 * 10 / 12,
    // about 4167.
    const struct {
        int successes;
        uint64_t countAfterError;
    } cases[] = {{0, 1}, {9, 10}, {10, 12}, {25, 28}, {100, 111}};
    for (const auto& c : cases) {
        NormalNodeStatistics stats;
        for (int i = 0; i < c.successes; ++i) stats.AddRequest(OneSecond(5000));
        stats.AddRequest(OneSecond(5000, State::ConnectFailed));
        EXPECT_EQ(stats.SampleCount(), c.countAfterError) << c.successes;
        const double zeros = static_cast<double>(c.countAfterError - c.successes);
        EXPECT_DOUBLE_EQ(stats.GetParameters().mean, 5000.0 * c.successes / (c.successes + zeros))
            << c.successes;
    }
}

TEST(NormalNodeStatisticsTest, WriteReportsTheModel) {
    NormalNodeStatistics stats;
    stats.AddRequest(OneSecond(1000));
    stats.AddRequest(OneSecond(3000));
    boost::property_tree::ptree tree;
    stats.Write(tree);
    EXPECT_EQ(tree.get<std::string>("Requests"), "2");
    EXPECT_EQ(tree.get<std::string>("Average Request Speed"), "2000");
    // variance 2 000 000, deviation 1414.2
    EXPECT_EQ(tree.get<std::string>("Standard Deviation"), "1414");
    // A ptree can hold the same key twice and get returns one of them, so a second entry for the
    // speed would show only in the count.
    EXPECT_EQ(tree.count("Average Request Speed"), 1u);
}

TEST(NormalNodeStatisticsTest, CopyTakesTheModelButNotTheCounters) {
    NormalNodeStatistics original;
    original.AddRequest(OneSecond(1000));
    original.AddRequest(OneSecond(3000));
    NormalNodeStatistics copy(original);
    EXPECT_EQ(copy.SampleCount(), 2u);
    EXPECT_DOUBLE_EQ(copy.GetParameters().mean, 2000.0);
    EXPECT_EQ(copy.GetIncrementalMetrics().numRequests, 0u);
}

TEST(ExponentialNormalNodeStatisticsTest, SmoothedMeanAndVariance) {
    ExponentialNormalNodeStatistics stats(0.3);
    stats.AddRequest(OneSecond(1000));
    // From mean 0 and variance 0: m = 0.3 * 1000 = 300, then v = 0.7 * 0 + 0.3 * (1000 - 300) *
    // (1000 - 0) = 210000.
    EXPECT_DOUBLE_EQ(stats.GetParameters().mean, 300.0);
    EXPECT_DOUBLE_EQ(stats.GetParameters().variance, 210000.0);
    EXPECT_FALSE(stats.Defined());

    // An error is one sample of 0: m' = 210, v' = 0.7 * 210000 + 0.3 * (0 - 210) * (0 - 300).
    stats.AddRequest(OneSecond(1000, State::Timeout));
    EXPECT_EQ(stats.SampleCount(), 2u);
    EXPECT_TRUE(stats.Defined());
    EXPECT_DOUBLE_EQ(stats.GetParameters().mean, 210.0);
    EXPECT_DOUBLE_EQ(stats.GetParameters().variance, 147000.0 + 18900.0);

    boost::property_tree::ptree tree;
    stats.Write(tree);
    // The speed written is the model's mean. Successful bytes over time would give 500 here, 1000
    // bytes in 2 seconds.
    EXPECT_EQ(tree.get<std::string>("Average Request Speed"), "210");
    EXPECT_EQ(tree.get<std::string>("Standard Deviation"), "407");  // sqrt(165900)

    ExponentialNormalNodeStatistics copy(stats);
    EXPECT_EQ(copy.Smoothing(), 0.3);
    EXPECT_DOUBLE_EQ(copy.GetParameters().variance, 165900.0);
    EXPECT_EQ(copy.GetIncrementalMetrics().numRequests, 0u);
}

TEST(ExponentialNormalNodeStatisticsTest, ConcurrentRequestsKeepCountsAndModelConsistent) {
    for (const int threads : {2, 4, 8}) {
        ExponentialNormalNodeStatistics stats(0.3);
        constexpr int kPerThread = 2000;
        std::atomic<bool> done{false};
        uint64_t requests = 0;
        // The reader alone touches `requests` until it is joined. A failed ASSERT only leaves this
        // lambda, so the join below still returns.
        std::thread reader([&] {
            while (!done.load()) {
                requests += stats.GetIncrementalMetrics().numRequests;
                const auto p = stats.GetParameters();
                // Every sample is 4000, so the model can only move between 0 and 4000.
                ASSERT_GE(p.mean, 0.0);
                ASSERT_LE(p.mean, 4000.0);
            }
        });
        std::vector<std::thread> writers;
        for (int t = 0; t < threads; ++t) {
            writers.emplace_back([&stats] {
                for (int i = 0; i < kPerThread; ++i) stats.AddRequest(OneSecond(4000));
            });
        }
        for (auto& w : writers) w.join();
        done = true;
        reader.join();
        requests += stats.GetIncrementalMetrics().numRequests;
        const uint64_t n = static_cast<uint64_t>(threads) * kPerThread;
        EXPECT_EQ(requests, n);
        EXPECT_EQ(stats.SampleCount(), n);
        // After at least 4000 samples the start value 0 has faded by 0.7^4000, so only rounding
        // separates the mean from 4000.
        EXPECT_NEAR(stats.GetParameters().mean, 4000.0, 1e-6);
    }
}

// A pause aborts the requests in flight: the node must not look slower for it.
TEST(NormalNodeStatisticsTest, AnAbortedRequestLeavesBothModelsAlone) {
    NormalNodeStatistics normal;
    ExponentialNormalNodeStatistics exponential(0.3);
    // The cast gives both list elements one type, which the deduction of the braced list needs.
    for (NormalNodeStatistics* stats :
         {&normal, static_cast<NormalNodeStatistics*>(&exponential)}) {
        stats->AddRequest(OneSecond(1000));
        stats->AddRequest(OneSecond(3000));
        const NormalNodeStatistics::Parameters before = stats->GetParameters();
        // Drains the counters of the two requests above, so that the later 0 speaks for the
        // aborted one alone.
        stats->GetIncrementalMetrics();
        // Aborted early: few bytes in a long time, a sample far below the node's speed.
        stats->AddRequest(OneSecond(10, State::Aborted));
        EXPECT_EQ(stats->SampleCount(), 2u);
        // Compared exactly: the model must be left untouched, not recomputed to nearly the same
        // value.
        EXPECT_EQ(stats->GetParameters().mean, before.mean);
        EXPECT_EQ(stats->GetParameters().variance, before.variance);
        EXPECT_EQ(stats->GetIncrementalMetrics().numRequests, 0u);
    }
}

// Host() is all the collection needs from a node.
struct FakeNode {
    std::string host;
    std::string Host() const { return host; }
};

TEST(NodeStatisticsCollectionTest, OneEntryPerHostCopiedFromThePrototype) {
    ExponentialNormalNodeStatistics prototype(0.5);
    prototype.AddRequest(OneSecond(800));
    NodeStatisticsCollection<ExponentialNormalNodeStatistics> collection(prototype);

    const std::vector<std::shared_ptr<FakeNode>> nodes = {
        std::make_shared<FakeNode>(FakeNode{"a.example"}),
        std::make_shared<FakeNode>(FakeNode{"b.example"}),
        std::make_shared<FakeNode>(FakeNode{"a.example"}),
    };
    // The leftover element checks that Get replaces the vector's content: appending would give 4
    // entries.
    std::vector<std::shared_ptr<ExponentialNormalNodeStatistics>> stats = {nullptr};
    collection.Get(nodes, stats);
    ASSERT_EQ(stats.size(), 3u);
    // Compares pointers: both nodes of a.example share one object, so requests through either feed
    // the same model.
    EXPECT_EQ(stats[0], stats[2]);
    EXPECT_NE(stats[0], stats[1]);
    EXPECT_EQ(collection.Size(), 2u);
    EXPECT_EQ(collection.Get(*nodes[1]), stats[1]);

    // Each entry starts from the prototype's model, with its own counters and model.
    EXPECT_EQ(stats[1]->Smoothing(), 0.5);
    EXPECT_DOUBLE_EQ(stats[1]->GetParameters().mean, 400.0);
    EXPECT_EQ(stats[1]->GetIncrementalMetrics().numRequests, 0u);
    // A zero sample halves this host's mean from 400 to 200, so the two 400s below show that
    // neither the other host nor the prototype shares its model.
    stats[0]->AddRequest(OneSecond(0, State::Timeout));
    EXPECT_DOUBLE_EQ(stats[1]->GetParameters().mean, 400.0);
    EXPECT_DOUBLE_EQ(prototype.GetParameters().mean, 400.0);
}

}  // namespace
}  // namespace pmx
