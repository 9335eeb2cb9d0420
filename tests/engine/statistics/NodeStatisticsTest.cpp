/*
 * Pins down how a node's statistics turn requests into a speed sample, a set of counters and a log
 * record. Requests are built from a state, a byte count and times, passed to AddRequest, and read
 * back either through GetIncrementalMetrics, which hands out what was added since the previous
 * read, or through Write, which reports totals. Expected counters are flat vectors, so a number's
 * position carries its meaning. The last test runs writers against a reader and checks that the
 * increments add up exactly.
 */
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

#include <boost/property_tree/ptree.hpp>
#include <gtest/gtest.h>

#include "engine/statistics/NodeStatistics.h"
#include "http/Status.h"

namespace pmx {
namespace {

using http::State;

http::Status MakeStatus(State state, uint64_t bytes, uint64_t requestMs, uint64_t firstByteMs = 0) {
    http::Status status(state, bytes);
    status.requestTimeMs = requestMs;
    status.firstByteTimeMs = firstByteMs;
    return status;
}

// The order is a contract with the expected vectors: indexes 7 to 11 hold the specific error
// kinds, which the error cases address by offset. A metric added here also changes the length 12
// used for the all-zero vectors and the sums.
std::vector<uint64_t> AsVector(const NodeMetrics& m) {
    return {m.bytes,
            m.successBytes,
            m.firstByteTime,
            m.requestTime,
            m.successTime,
            m.numRequests,
            m.numErrors,
            m.numConnectFailures,
            m.numHttpServerErrors,
            m.numConnectionsReset,
            m.numDataMismatches,
            m.numRequestTimeouts};
}

// The sample is bytes * 1000 / ms, with 0 ms raised to 1 ms: 1000000 bytes in 500 ms give 2000000,
// and in 0 or 1 ms both give 1000000000. The error states in the table give 0 whatever they
// transferred, while Aborted still has a speed here.
TEST(NodeStatisticsTest, SampleIsBytesPerSecondOfNonErrorStates) {
    const struct {
        State state;
        uint64_t bytes;
        uint64_t ms;
        double expected;
    } cases[] = {
        {State::Success, 1000000, 500, 2000000.0},
        {State::Success, 1000000, 0, 1000000000.0},
        {State::Success, 1000000, 1, 1000000000.0},
        {State::Aborted, 300, 3, 100000.0},
        {State::NotStarted, 0, 0, 0.0},
        {State::Timeout, 1000000, 500, 0.0},
        {State::InvalidRequest, 10, 10, 0.0},
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(NodeStatistics::Sample(MakeStatus(c.state, c.bytes, c.ms)), c.expected)
            << static_cast<int>(c.state) << " " << c.bytes << " " << c.ms;
    }
}

TEST(NodeStatisticsTest, EachStateFeedsItsCounters) {
    // One request of 100 bytes, 20 ms, first byte at 0 ms (counted as 1 ms). An aborted request
    // was stopped by this side and is not recorded.
    // Expected: bytes, successBytes, firstByteTime, requestTime, successTime, numRequests,
    // numErrors, connect, server, reset, mismatch, timeout.
    using V = std::vector<uint64_t>;
    const V success = {100, 100, 1, 20, 20, 1, 0, 0, 0, 0, 0, 0};
    // `kind` is an offset from index 7, so Timeout with 4 sets index 11. With -1 the request
    // raises numErrors alone. Bytes and request time count for errors too, but successBytes and
    // successTime stay 0.
    auto error = [](int kind) {
        V v = {100, 0, 1, 20, 0, 1, 1, 0, 0, 0, 0, 0};
        if (kind >= 0) v[7 + kind] = 1;
        return v;
    };
    // SslError is counted as a connect failure, and NotStarted and Running count like Success.
    const struct {
        State state;
        V expected;
    } cases[] = {
        {State::NotStarted, success},       {State::Running, success},
        {State::Success, success},          {State::Aborted, V(12, 0)},
        {State::InvalidRequest, error(-1)}, {State::ResolveFailed, error(-1)},
        {State::ConnectFailed, error(0)},   {State::HttpClientError, error(-1)},
        {State::HttpServerError, error(1)}, {State::ConnectionReset, error(2)},
        {State::WriteFailed, error(-1)},    {State::DataMismatch, error(3)},
        {State::Timeout, error(4)},         {State::OutOfMemory, error(-1)},
        {State::UnknownError, error(-1)},   {State::SslError, error(0)},
    };
    for (const auto& c : cases) {
        NodeStatistics stats;
        stats.AddRequest(MakeStatus(c.state, 100, 20));
        EXPECT_EQ(AsVector(stats.GetIncrementalMetrics()), c.expected)
            << "state " << static_cast<int>(c.state);
    }
}

TEST(NodeStatisticsTest, IncrementalReadsReturnOnlyTheIncrease) {
    NodeStatistics stats;
    stats.AddRequest(MakeStatus(State::Success, 1000, 10, 2));
    stats.AddRequest(MakeStatus(State::Timeout, 50, 0, 0));
    NodeMetrics first = stats.GetIncrementalMetrics();
    // The timeout's two 0 ms times count as 1 ms each: first byte 2 + 1 = 3, request time 10 + 1 =
    // 11. successTime stays at 10 because only the success feeds it.
    EXPECT_EQ(AsVector(first), (std::vector<uint64_t>{1050, 1000, 3, 11, 10, 2, 1, 0, 0, 0, 0, 1}));

    EXPECT_EQ(AsVector(stats.GetIncrementalMetrics()), std::vector<uint64_t>(12, 0));

    stats.AddRequest(MakeStatus(State::ConnectionReset, 7, 30, 5));
    EXPECT_EQ(AsVector(stats.GetIncrementalMetrics()),
              (std::vector<uint64_t>{7, 0, 5, 30, 0, 1, 1, 0, 0, 1, 0, 0}));
}

boost::property_tree::ptree Written(const NodeStatistics& stats) {
    boost::property_tree::ptree tree;
    stats.Write(tree);
    return tree;
}

// 10000 bytes over 1500 + 500 ms give 5000 per second: the error's time slows the average, while
// its 20 bytes appear in "Bytes" but not in the speed. With no requests the speed is written as
// "0".
TEST(NodeStatisticsTest, WriteDividesSuccessBytesByTheTimeOfAllRequests) {
    NodeStatistics stats;
    EXPECT_EQ(Written(stats).get<std::string>("Average Request Speed"), "0");

    stats.AddRequest(MakeStatus(State::Success, 10000, 1500));
    stats.AddRequest(MakeStatus(State::HttpServerError, 20, 500));
    // Incremental reads do not change what the log reports.
    stats.GetIncrementalMetrics();
    const auto tree = Written(stats);
    EXPECT_EQ(tree.get<std::string>("Requests"), "2");
    EXPECT_EQ(tree.get<std::string>("Errors"), "1");
    EXPECT_EQ(tree.get<std::string>("Bytes"), "10020");
    EXPECT_EQ(tree.get<std::string>("Average Request Speed"), "5000");
    EXPECT_EQ(tree.size(), 4u);
}

TEST(NodeStatisticsTest, TruncateSaturates) {
    // The largest uint64_t has no exact double and rounds up to 2^64, one past the range. A plain
    // cast of that would be undefined, so values from there up must be clamped, just as negative
    // ones and NaN become 0.
    const double max = static_cast<double>(std::numeric_limits<uint64_t>::max());
    const struct {
        double value;
        uint64_t expected;
    } cases[] = {
        {5.9, 5},
        {0.0, 0},
        {-3.0, 0},
        {std::nan(""), 0},
        {max, std::numeric_limits<uint64_t>::max()},
        {1e30, std::numeric_limits<uint64_t>::max()},
        {INFINITY, std::numeric_limits<uint64_t>::max()},
        {9007199254740992.0, 9007199254740992ull},
    };
    for (const auto& c : cases) EXPECT_EQ(NodeStatistics::Truncate(c.value), c.expected) << c.value;
}

// Many threads record requests while another keeps taking increments: nothing is lost or
// counted twice.
TEST(NodeStatisticsTest, ConcurrentAddRequestKeepsExactTotals) {
    for (const int threads : {1, 2, 4, 8}) {
        NodeStatistics stats;
        constexpr int kPerThread = 5000;
        std::atomic<bool> done{false};
        // Needs no lock: the reader thread alone adds to it until it is joined, and the test
        // thread only after that.
        std::vector<uint64_t> sums(12, 0);
        auto accumulate = [&sums](const NodeMetrics& m) {
            const auto v = AsVector(m);
            for (size_t i = 0; i < v.size(); ++i) sums[i] += v[i];
        };
        std::thread reader([&] {
            while (!done.load()) accumulate(stats.GetIncrementalMetrics());
        });
        std::vector<std::thread> writers;
        for (int t = 0; t < threads; ++t) {
            writers.emplace_back([&stats] {
                for (int i = 0; i < kPerThread; ++i) {
                    stats.AddRequest(
                        MakeStatus(i % 4 == 0 ? State::Timeout : State::Success, 3, 2));
                }
            });
        }
        for (auto& w : writers) w.join();
        // The writers are joined first, so the reader is told to stop only when everything is
        // recorded. What came in after its last read is picked up by the final accumulate.
        done = true;
        reader.join();
        accumulate(stats.GetIncrementalMetrics());

        const uint64_t n = static_cast<uint64_t>(threads) * kPerThread;
        const uint64_t errors = n / 4;
        // With 8 threads n is 40000 and errors 10000: 120000 bytes, 90000 of them successful, and
        // 40000 ms of first byte time because each 0 counts as 1.
        EXPECT_EQ(sums, (std::vector<uint64_t>{3 * n, 3 * (n - errors), n, 2 * n, 2 * (n - errors),
                                               n, errors, 0, 0, 0, 0, errors}))
            << threads << " threads";
    }
}

}  // namespace
}  // namespace pmx
