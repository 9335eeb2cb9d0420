/*
 * Checks how one chunk of a file is requested from a list of nodes, from the URL and range it
 * builds to the bytes on disk and the blame laid on a node. The first tests cover the request
 * parameters and the status data without any network; the rest run an OptimizedRequestChunkWork
 * against test servers that misbehave on demand. Work() ties these together: it maps the middle
 * chunk of a three-chunk file, keeps the map in the fixture and hands it to the work, so a test
 * can compare disk, progress counters and node statistics after the run. Servers must be serving
 * and have their faults before the work is executed. A work that is run a second time is Reset
 * first.
 */
#include <chrono>
#include <future>
#include <stdexcept>
#include <string>
#include <vector>

#include <boost/property_tree/ptree.hpp>
#include <gtest/gtest.h>

#include "engine/works/ChunkRequestParams.h"
#include "engine/works/HttpTransferStatusData.h"
#include "engine/works/OptimizedRequestChunkWork.h"
#include "http/StringstreamWriter.h"
#include "tests/engine/works/ChunkRequestHarness.h"
#include "tests/support/http/ClosedPort.h"
#include "tests/support/http/HttpServer.h"

namespace pmx {
namespace {

using http::State;
using test::ChunkRequestHarness;
using test::HttpContent;
using test::HttpFault;
using test::HttpServer;
using test::TestNode;

constexpr uint64_t kKiB = 1024;
constexpr uint64_t kMiB = 1024 * kKiB;

// Everything one work's run says: its result and its request's outcome.
struct Outcome {
    WorkResult result = WorkResult::Success;
    std::shared_ptr<const HttpTransferStatusData> data;
    // A work can end without HTTP data, for example when it fails before a request. Such a run
    // reads as NotStarted here, but data itself must still be checked before it is dereferenced.
    State state() const { return data ? data->status.state : State::NotStarted; }
};

// The cast gives null when the status carries no data or data of another type, and Outcome then
// reports NotStarted.
Outcome Execute(OptimizedRequestChunkWork& work) {
    const WorkStatus status = work.Execute();
    return {status.result, std::dynamic_pointer_cast<const HttpTransferStatusData>(status.data)};
}

// The default path is the prefix of the fixture's kTarget. A test that passes another path gets
// requests that kTarget does not count.
std::shared_ptr<TestNode> Node(const std::string& host, const std::string& path = "/packages/") {
    return std::make_shared<TestNode>(host, path);
}

// Compares the raw, still encoded request target, so requests for other paths on the same server
// are left out. The comparison adds 1 or 0 to the count.
std::size_t CountTarget(const HttpServer& server, const std::string& target) {
    std::size_t count = 0;
    for (const test::HttpCapture& capture : server.Captures()) count += capture.target == target;
    return count;
}

// --- The URL and parameters of a chunk request.

struct UrlCase {
    std::string host;
    std::string nodePath;
    std::string filePath;
    std::string url;
    std::string scheme = "http";
};

class ChunkUrlTest : public testing::TestWithParam<UrlCase> {};

TEST_P(ChunkUrlTest, EncodesEverythingButSeparators) {
    const UrlCase& c = GetParam();
    // Both ends of the range are inclusive: bytes 0 to 9 are the whole ten-byte file.
    auto mapData = TransferSharedMapData::Create(TransferSharedFileData::Create(c.filePath, 10), 0,
                                                 9, 0, std::make_shared<test::CountingProgress>());
    ChunkRequestParams params(std::make_shared<test::TestNodes>(NodeListManifest::NodeVector{
                                  std::make_shared<TestNode>(c.host, c.nodePath, 1, c.scheme)}),
                              ChunkRequestHarness::Params(), mapData);
    // ToUrl works from the chosen node, not from the candidate list, so one has to be picked
    // first.
    params.node = params.candidates.front();
    EXPECT_EQ(params.ToUrl(), c.url);
}

// The URL is scheme, host, node path, the fixed p1/pkg/v1 and the file path. Extra leading slashes
// of the file path are dropped, so //lead becomes /lead. The node path is encoded too, and
// encoding goes byte by byte: the two bytes C3 BC become %C3%BC. Brackets stay as they are in an
// IPv6 host but become %5B and %5D in a path.
INSTANTIATE_TEST_SUITE_P(
    Paths, ChunkUrlTest,
    testing::Values(
        UrlCase{"n1.test", "/packages/", "bin/a b.dat",
                "http://n1.test/packages/p1/pkg/v1/bin/a%20b.dat"},
        UrlCase{"n1.test", "/", "//lead/x#1.bin", "http://n1.test/p1/pkg/v1/lead/x%231.bin"},
        UrlCase{"127.0.0.1:8080", "/p/q/", "d/\xC3\xBC 100%;+?.bin",
                "http://127.0.0.1:8080/p/q/p1/pkg/v1/d/%C3%BC%20100%25%3B%2B%3F.bin"},
        UrlCase{"[::1]:81", "/a b/", "!*'()@&=$,[].bin",
                "http://[::1]:81/a%20b/p1/pkg/v1/%21%2A%27%28%29%40%26%3D%24%2C%5B%5D.bin"},
        UrlCase{"127.0.0.1:8443", "/packages/", "bin/a b.dat",
                "https://127.0.0.1:8443/packages/p1/pkg/v1/bin/a%20b.dat", "https"}));

TEST(ChunkRequestParamsTest, RefusesHostsNoUrlCanCarry) {
    auto mapData = TransferSharedMapData::Create(TransferSharedFileData::Create("a.bin", 10), 0, 9,
                                                 0, std::make_shared<test::CountingProgress>());
    // Construction and ToUrl are wrapped together, so the expected exception may come from either.
    const auto build = [&](const std::shared_ptr<NodeManifest>& node) {
        ChunkRequestParams params(
            std::make_shared<test::TestNodes>(NodeListManifest::NodeVector{node}),
            ChunkRequestHarness::Params(), mapData);
        params.node = node;
        return params.ToUrl();
    };
    // A slash, question mark, at sign or hash in the host would shift where the URL's host ends,
    // so the request would go to another place than the node names. The others are an empty name,
    // a blank, a line feed, a port that is no number and a name of 300 characters.
    for (const std::string& host :
         std::vector<std::string>{"", "a b", "evil.test/x?", "user@n1.test", "n1.test#x",
                                  "n1.test\n", "n1.test:port", std::string(300, 'a')}) {
        EXPECT_THROW(build(Node(host)), std::invalid_argument) << host;
    }
    // With an empty node list there is nothing to choose, and the missing node is refused with the
    // same exception as a bad host.
    ChunkRequestParams noNode(std::make_shared<test::TestNodes>(NodeListManifest::NodeVector{}),
                              ChunkRequestHarness::Params(), mapData);
    EXPECT_THROW(noNode.ToUrl(), std::invalid_argument);
}

// The chunk is the second hundred bytes of a 300-byte file, so an offset that was ignored or an
// end that was taken as exclusive would show up in the range.
TEST(ChunkRequestParamsTest, AsksForTheChunkWithTheChosenLimitsAndCyclesThroughTheNodes) {
    auto mapData =
        TransferSharedMapData::Create(TransferSharedFileData::Create("a.bin", 300), 100, 199, 0,
                                      std::make_shared<test::CountingProgress>());
    const NodeListManifest::NodeVector nodes = {Node("a"), Node("b"), Node("c")};
    ChunkRequestParams params(std::make_shared<test::TestNodes>(nodes),
                              ChunkRequestHarness::Params(), mapData);
    EXPECT_EQ(params.candidates, nodes);
    EXPECT_EQ(params.firstByte, 100u);
    EXPECT_EQ(params.lastByte, 199u);

    params.node = nodes[1];
    params.connectTimeout = 3;
    params.timeout = 40;
    params.lowSpeedLimit = 500;
    params.lowSpeedTime = 7;
    std::stringstream sink;
    http::StringstreamWriter writer(sink);
    const http::Params http = params.ToHttpParams(writer);
    EXPECT_EQ(http.url, "http://b/packages/p1/pkg/v1/a.bin");
    // The parameters refer to the caller's writer instead of copying it, so the writer and its
    // stream must outlive the request.
    EXPECT_EQ(&http.writer.get(), &writer);
    EXPECT_EQ(http.rangeBegin, 100u);
    EXPECT_EQ(http.rangeEnd, 199);
    EXPECT_EQ(http.connectTimeout, 3);
    EXPECT_EQ(http.timeout, 40);
    EXPECT_EQ(http.lowSpeedLimit, 500);
    EXPECT_EQ(http.lowSpeedTime, 7);
    EXPECT_EQ(http.method, http::Method::Get);

    // Takes the current node out of the candidates but leaves it selected. Starting from a, b, c,
    // cycling b leaves a, c; cycling a leaves c; cycling c would leave nothing, so the list is
    // filled up again in its first order.
    params.CycleCurrentNode();
    EXPECT_EQ(params.candidates, (NodeListManifest::NodeVector{nodes[0], nodes[2]}));
    EXPECT_EQ(params.node, nodes[1]);
    params.node = nodes[0];
    params.CycleCurrentNode();
    params.node = nodes[2];
    params.CycleCurrentNode();
    // None left: every node is a candidate again.
    EXPECT_EQ(params.candidates, nodes);
}

// --- The status data of a chunk request.

TEST(HttpTransferStatusDataTest, TransferErrorOfEveryState) {
    using E = TransferError;
    // Some pairs are easy to misread. Aborted is no error, since a pause causes it.
    // State::UnknownError becomes RequestError, while a request that has not finished becomes
    // UnknownError. Client errors count as bad data and server errors as network trouble. The last
    // pair is a number outside the listed states and checks the fallback.
    const std::vector<std::pair<State, E>> cases = {{State::NotStarted, E::UnknownError},
                                                    {State::Running, E::UnknownError},
                                                    {State::Success, E::None},
                                                    {State::Aborted, E::None},
                                                    {State::InvalidRequest, E::RequestError},
                                                    {State::ResolveFailed, E::NetworkError},
                                                    {State::ConnectFailed, E::NetworkError},
                                                    {State::HttpClientError, E::DataError},
                                                    {State::HttpServerError, E::NetworkError},
                                                    {State::ConnectionReset, E::NetworkError},
                                                    {State::WriteFailed, E::FileError},
                                                    {State::DataMismatch, E::DataError},
                                                    {State::Timeout, E::NetworkError},
                                                    {State::OutOfMemory, E::OutOfMemory},
                                                    {State::UnknownError, E::RequestError},
                                                    {State::SslError, E::NetworkError},
                                                    {static_cast<State>(16), E::UnknownError}};
    for (const auto& [state, error] : cases) {
        EXPECT_EQ(HttpTransferStatusData("h", http::Status(state, 0)).ToTransferError(), error)
            << static_cast<int>(state);
    }
}

TEST(HttpTransferStatusDataTest, SummaryAndDescription) {
    http::Status status(State::ConnectFailed, 12);
    status.responseCode = 0;
    status.errorSummary = "libcurl error 7 (HTTP 0)";
    status.ip = "127.0.0.1";
    // The fields are the word error, the number of the transfer error, the number of the HTTP
    // state and the request's own summary. ConnectFailed is state 6 and maps to NetworkError,
    // which is 2.
    EXPECT_EQ(HttpTransferStatusData("n1", status).ErrorSummary(),
              "error|2|6|libcurl error 7 (HTTP 0)");
    // A proxy configuration adds one field after the first, so the position of the numbers depends
    // on whether a proxy was involved.
    status.proxyConfig = "PAC http://wpad";
    EXPECT_EQ(HttpTransferStatusData("n1", status).ErrorSummary(),
              "error|proxy|2|6|libcurl error 7 (HTTP 0)");
    // Success and Aborted both map to no transfer error, and then the summary is empty.
    EXPECT_EQ(HttpTransferStatusData("n1", http::Status(State::Success, 5)).ErrorSummary(), "");
    EXPECT_EQ(HttpTransferStatusData("n1", http::Status(State::Aborted, 5)).ErrorSummary(), "");

    boost::property_tree::ptree tree;
    HttpTransferStatusData("n1", status).Describe(tree);
    std::vector<std::string> keys;
    // A property tree keeps its children in the order they were added, so this pins the order of
    // the keys as well as their names.
    for (const auto& entry : tree) keys.push_back(entry.first);
    EXPECT_EQ(keys, (std::vector<std::string>{"httpResult", "httpResponseCode", "requestTimeMs",
                                              "resolveTimeMs", "connectTimeMs", "firstByteTimeMs",
                                              "bytesWritten", "hostname", "ip", "proxyConfig",
                                              "proxyUrl", "errorSummary", "errorDetails"}));
    EXPECT_EQ(tree.get<std::string>("httpResult"), "6");
    EXPECT_EQ(tree.get<std::string>("bytesWritten"), "12");
    EXPECT_EQ(tree.get<std::string>("hostname"), "n1");
}

// --- The work against loopback nodes.

// A file of three chunks, the middle one of which is downloaded; its name needs encoding.
class ChunkRequestTest : public testing::Test {
protected:
    static constexpr char kFile[] = "dir/a b#\xC3\xBC.bin";
    // What the server sees for kFile: the blank becomes %20, the hash %23 and the two-byte letter
    // %C3%BC, while the slash stays a separator. The two constants must be changed together.
    static constexpr char kTarget[] = "/packages/p1/pkg/v1/dir/a%20b%23%C3%BC.bin";

    explicit ChunkRequestTest(uint64_t chunk = 64 * kKiB,
                              const std::function<void(TransferConfig&)>& configure = nullptr)
        : chunk_(chunk), harness(configure) {}

    void Serve(HttpServer& server) const {
        server.Serve(kTarget, HttpContent::FromPattern(FileSize()));
    }
    uint64_t FileSize() const { return 3 * chunk_; }
    // Both bounds are inclusive. With the default 64 KiB chunk the file has 196608 bytes and the
    // chunk runs from 65536 to 131071, which leaves one untouched chunk on each side to reveal
    // stray writes.
    uint64_t Lower() const { return chunk_; }
    uint64_t Upper() const { return 2 * chunk_ - 1; }

    // Each call maps the chunk anew and replaces mapData, so the checks below concern the latest
    // work. requestRetries counts the retries after the first request: 0 means that one counted
    // failure ends the run.
    std::shared_ptr<OptimizedRequestChunkWork> Work(const NodeListManifest::NodeVector& nodes,
                                                    uint64_t requestRetries) {
        auto iface = harness.Interface(nodes);
        mapData = harness.MapChunk(kFile, FileSize(), Lower(), Upper());
        return OptimizedRequestChunkWork::Create(iface, mapData, requestRetries);
    }
    // The chunk's bytes on disk are the served ones; the rest of the file is untouched.
    void ExpectChunkOnDisk() const {
        const std::string bytes = harness.destination.Read(kFile);
        // The size is asserted first because substr throws when it starts beyond the end of a
        // shorter file.
        ASSERT_EQ(bytes.size(), FileSize());
        // Compared inside EXPECT_TRUE so that a failure does not print a whole chunk of binary
        // data.
        EXPECT_TRUE(bytes.substr(Lower(), chunk_) == HttpContent::PatternBytes(Lower(), chunk_));
        EXPECT_EQ(bytes.substr(0, chunk_), std::string(chunk_, '\0'));
        EXPECT_EQ(bytes.substr(Upper() + 1), std::string(chunk_, '\0'));
    }
    // The transfer counts the chunk exactly once.
    void ExpectCountedOnce() const {
        // Three counters have to agree: the transfer's progress, its transferred bytes and the
        // file progress of the map. Bytes of a failed attempt that were not taken back would push
        // them above one chunk.
        EXPECT_EQ(harness.progress->progress, static_cast<int64_t>(chunk_));
        EXPECT_EQ(harness.progress->transferred, static_cast<int64_t>(chunk_));
        EXPECT_EQ(mapData->FileProgressBytes(), chunk_);
    }

    const uint64_t chunk_;
    ChunkRequestHarness harness;
    // Kept by the fixture so that a test can reset the map, report a mismatch on it or drop it
    // while the work holds it too.
    std::shared_ptr<TransferSharedMapData> mapData;
};

TEST_F(ChunkRequestTest, WritesTheChunkFromItsEncodedUrlAndCountsIt) {
    HttpServer server;
    Serve(server);
    auto node = Node(server.HostPort());
    auto work = Work({node}, 0);

    const Outcome outcome = Execute(*work);
    ASSERT_EQ(outcome.result, WorkResult::Success);
    EXPECT_EQ(outcome.state(), State::Success);
    EXPECT_EQ(outcome.data->hostname, server.HostPort());
    EXPECT_EQ(outcome.data->status.bytesWritten, chunk_);

    const std::vector<test::HttpCapture> captures = server.Captures();
    ASSERT_EQ(captures.size(), 1u);
    EXPECT_EQ(captures[0].target, kTarget);
    // With the default chunk this is bytes=65536-131071. HTTP ranges include their last byte, as
    // Upper does.
    EXPECT_EQ(captures[0].Header("Range"),
              "bytes=" + std::to_string(Lower()) + "-" + std::to_string(Upper()));
    ExpectChunkOnDisk();
    ExpectCountedOnce();
    EXPECT_EQ(node->Requests(), 1u);
    EXPECT_EQ(node->Errors(), 0u);
    // The node's own statistics and the optimizer's are separate records, and a finished request
    // has to show up in both.
    EXPECT_EQ(harness.optimizer.GetStats(node)->GetIncrementalMetrics().numRequests, 1u);
}

struct FaultCase {
    // Becomes the suffix of the test's name, where GoogleTest allows no blanks or punctuation.
    std::string name;
    HttpFault fault;
    State state;
    TransferError error;
};

// Lets a table entry set just the field it needs in one expression and leave the others at their
// defaults.
HttpFault Fault(const std::function<void(HttpFault&)>& set) {
    HttpFault fault;
    set(fault);
    return fault;
}

// The fixture is already a testing::Test, so the parameter comes in through WithParamInterface;
// TestWithParam would bring a second Test base.
class MisbehavingNodeTest : public ChunkRequestTest,
                            public testing::WithParamInterface<FaultCase> {};

// Whatever the server does wrong, the request fails retryably with what it did, the node is
// charged with it, and a reset takes back every byte the attempt counted.
TEST_P(MisbehavingNodeTest, FailsRetryablyAndItsBytesAreTakenBack) {
    const FaultCase& c = GetParam();
    HttpServer server;
    Serve(server);
    server.AddFault(c.fault);
    auto node = Node(server.HostPort());
    // No retries, so the outcome is that of the one faulty request.
    auto work = Work({node}, 0);

    const Outcome outcome = Execute(*work);
    EXPECT_EQ(outcome.result, WorkResult::RetryableError);
    EXPECT_EQ(outcome.state(), c.state);
    ASSERT_TRUE(outcome.data);
    EXPECT_EQ(outcome.data->ToTransferError(), c.error);
    EXPECT_EQ(node->Errors(), 1u);

    // No further attempt follows that would start the chunk over, so the test resets the map
    // itself before it reads the counters.
    mapData->Reset();
    EXPECT_EQ(harness.progress->progress, 0);
    EXPECT_EQ(harness.progress->transferred, 0);
}

// A body that ends early on an orderly close is a DataMismatch, while a reset after the same 1000
// bytes is a ConnectionReset. The 404 is retryable here although it counts as bad data, since
// another node may still have the file.
INSTANTIATE_TEST_SUITE_P(
    Faults, MisbehavingNodeTest,
    testing::Values(FaultCase{"OneByteTooMany", Fault([](HttpFault& f) { f.extraBytes = 1; }),
                              State::DataMismatch, TransferError::DataError},
                    FaultCase{"WholeBodyWith200", Fault([](HttpFault& f) { f.ignoreRange = true; }),
                              State::DataMismatch, TransferError::DataError},
                    FaultCase{"ShorterContentRange",
                              Fault([](HttpFault& f) { f.shortenRangeBy = 1; }),
                              State::DataMismatch, TransferError::DataError},
                    FaultCase{"ClosedEarly", Fault([](HttpFault& f) { f.closeAfter = 1000; }),
                              State::DataMismatch, TransferError::DataError},
                    FaultCase{"Reset", Fault([](HttpFault& f) { f.resetAfter = 1000; }),
                              State::ConnectionReset, TransferError::NetworkError},
                    FaultCase{"Unavailable", HttpFault::Status("", 503), State::HttpServerError,
                              TransferError::NetworkError},
                    FaultCase{"NotFound", HttpFault::Status("", 404), State::HttpClientError,
                              TransferError::DataError}),
    [](const testing::TestParamInfo<FaultCase>& info) { return info.param.name; });

// Chunks large enough to arrive in several blocks.
class LargeChunkTest : public ChunkRequestTest {
protected:
    // One MiB per chunk makes the file 3 MiB.
    LargeChunkTest() : ChunkRequestTest(kMiB) {}
};

// A body longer than the range by one byte: the blocks before the extra byte are written and
// counted, and taken back before the retry.
TEST_F(LargeChunkTest, CountedBytesOfAnOverlongBodyAreTakenBackBeforeTheRetry) {
    HttpServer server;
    Serve(server);
    HttpFault fault;
    // The fault applies to one request only, so the single retry allowed below gets a correct
    // answer.
    fault.count = 1;
    fault.extraBytes = 1;
    server.AddFault(fault);
    auto work = Work({Node(server.HostPort())}, 1);
    // What was counted when each attempt began.
    std::vector<int64_t> counted;
    // The hook runs after the optimizer has chosen for an attempt and before its request goes out,
    // so each entry shows what earlier attempts left in the counter.
    harness.optimizer.afterChoice = [&](const OptimizedRequestParams&) {
        counted.push_back(harness.progress->transferred);
    };

    const Outcome outcome = Execute(*work);
    ASSERT_EQ(outcome.result, WorkResult::Success);
    EXPECT_EQ(CountTarget(server, kTarget), 2u);
    // The first attempt had counted bytes of its own.
    ASSERT_EQ(counted.size(), 2u);
    // The first attempt's bytes are still counted when the second one makes its choice. As the
    // final count is exactly one chunk, they must have been taken back after that point.
    EXPECT_GT(counted[1], 0);
    ExpectChunkOnDisk();
    ExpectCountedOnce();
}

// No byte arrives in this case, so the error has to come from the connection itself, and the node
// is still charged with it.
TEST_F(ChunkRequestTest, ARefusedConnectionIsARetryableNetworkError) {
    test::ClosedPort refused;
    auto node = Node(refused.HostPort());
    const Outcome outcome = Execute(*Work({node}, 0));
    EXPECT_EQ(outcome.result, WorkResult::RetryableError);
    EXPECT_EQ(outcome.state(), State::ConnectFailed);
    EXPECT_EQ(outcome.data->ToTransferError(), TransferError::NetworkError);
    EXPECT_EQ(node->Errors(), 1u);
}

TEST_F(ChunkRequestTest, AFailedNodeIsNotAskedAgainBeforeTheOthers) {
    test::ClosedPort refused;
    HttpServer unavailable;
    HttpServer good;
    Serve(unavailable);
    Serve(good);
    unavailable.AddFault(HttpFault::Status("", 503));
    auto refusing = Node(refused.HostPort());
    auto failing = Node(unavailable.HostPort());
    auto serving = Node(good.HostPort());
    // Two retries for three nodes are just enough: in the worst order the refusing and the failing
    // node use up the first two attempts and the third has to go to the good one. Asking a failed
    // node again would leave the run without success.
    auto work = Work({refusing, failing, serving}, 2);

    const Outcome outcome = Execute(*work);
    ASSERT_EQ(outcome.result, WorkResult::Success);
    EXPECT_EQ(outcome.data->hostname, good.HostPort());
    EXPECT_EQ(good.Captures().size(), 1u);
    // The order in which the optimizer tries the nodes is not fixed, so each bad node may have
    // been asked once or not at all. For the same reason its errors are compared with its own
    // requests instead of a number.
    EXPECT_LE(unavailable.Captures().size(), 1u);
    EXPECT_LE(refusing->Requests(), 1u);
    EXPECT_EQ(refusing->Errors(), refusing->Requests());
    EXPECT_EQ(failing->Errors(), failing->Requests());
    ExpectChunkOnDisk();
    ExpectCountedOnce();
}

TEST_F(ChunkRequestTest, CandidatesAreRefilledOnceEveryNodeFailed) {
    HttpServer first;
    HttpServer second;
    for (HttpServer* server : {&first, &second}) {
        Serve(*server);
        server->AddFault(HttpFault::Status("", 503));
    }
    // More attempts than nodes, so the candidates run out and have to be filled up again within
    // one run.
    const uint64_t retries = 3;
    auto work = Work({Node(first.HostPort()), Node(second.HostPort())}, retries);

    const Outcome outcome = Execute(*work);
    EXPECT_EQ(outcome.result, WorkResult::RetryableError);
    EXPECT_EQ(outcome.state(), State::HttpServerError);
    const std::size_t a = first.Captures().size();
    const std::size_t b = second.Captures().size();
    // Alternating between the two; at least the counted retries, at most one free one per node
    // on top.
    EXPECT_LE(std::max(a, b) - std::min(a, b), 1u);
    // Three retries make at least 1 + 3 = 4 requests, and one free request for each of the two
    // nodes allows up to 6.
    EXPECT_GE(a + b, 1 + retries);
    EXPECT_LE(a + b, 1 + retries + 2);
    // The body of an error answer is not part of the chunk, so it must not count as progress.
    EXPECT_EQ(harness.progress->transferred, 0);
}

// A node that never answers within its limits: each time-out is forgiven while the limits may
// still grow, but only once per node in one run.
class ForgivenTimeoutTest : public ChunkRequestTest {
protected:
    // The settings work together: the huge minimum speed makes the time granted for 64 KiB
    // negligible, so the one-second minimum decides, and the gap between 1 and 60 leaves the
    // low-speed window room to grow. Without that room a time-out would not be forgiven and the
    // tests below would see fewer requests.
    ForgivenTimeoutTest()
        : ChunkRequestTest(64 * kKiB, [](TransferConfig& config) {
              // One-second requests, with room for longer low-speed windows.
              config.requestTimeoutMin = 1;
              config.minimumSpeed = int64_t{1} << 40;
              config.lowSpeedTimeMin = 1;
              config.lowSpeedTimeMax = 60;
          }) {}
};

TEST_F(ForgivenTimeoutTest, ATimeOutIsForgivenOncePerNode) {
    HttpServer server;
    Serve(server);
    // The server takes the request but does not answer until ReleaseHeld, so only the client's own
    // limits can end it.
    server.AddFault(HttpFault::Hold(""));
    auto work = Work({Node(server.HostPort())}, 0);

    const Outcome outcome = Execute(*work);
    EXPECT_EQ(outcome.result, WorkResult::RetryableError);
    EXPECT_EQ(outcome.state(), State::Timeout);
    // No counted retry was allowed: the second request was the forgiven one.
    EXPECT_EQ(CountTarget(server, kTarget), 2u);

    // A new run forgives again.
    work->Reset();
    // The server's count goes on across both runs: two requests each, one counted and one
    // forgiven, make the four expected below.
    EXPECT_EQ(Execute(*work).state(), State::Timeout);
    EXPECT_EQ(CountTarget(server, kTarget), 4u);
    server.ReleaseHeld();
}

// A node that stops sending in the middle of the chunk, with limits far away.
TEST_F(LargeChunkTest, InterruptDuringAStalledBodyAbortsAndTheNextRunStartsOver) {
    HttpServer server;
    Serve(server);
    HttpFault stall;
    stall.count = 1;
    // The stall comes after 300 of 1024 KiB, so some of the chunk has been written and counted
    // when the interrupt arrives.
    stall.stallAfter = 300 * kKiB;
    server.AddFault(stall);
    auto node = Node(server.HostPort());
    auto work = Work({node}, 4);

    // Execute blocks on the stalled body, so it runs on its own thread while this one watches the
    // counter and interrupts.
    std::future<Outcome> running = std::async(std::launch::async, [&] { return Execute(*work); });
    // Waits until all bytes sent before the stall are counted. An earlier interrupt could hit the
    // request before its body and leave nothing to take back.
    ASSERT_TRUE(
        test::WaitUntil([&] { return harness.progress->transferred >= int64_t{300 * kKiB}; }));
    work->Interrupt();
    ASSERT_EQ(running.wait_for(test::kDeadline), std::future_status::ready);
    const Outcome outcome = running.get();
    EXPECT_EQ(outcome.result, WorkResult::Interrupted);
    EXPECT_EQ(outcome.state(), State::Aborted);
    EXPECT_EQ(outcome.data->ToTransferError(), TransferError::None);
    // A pause says nothing about the node.
    EXPECT_EQ(node->Requests(), 0u);
    EXPECT_EQ(harness.optimizer.GetStats(node)->GetIncrementalMetrics().numRequests, 0u);

    // Resumed: the chunk starts from its first byte and counts once.
    work->Reset();
    // The fault was used up by the first run, so this request gets the whole chunk. If the 300 KiB
    // from before were still counted, the total checked below would be too high.
    ASSERT_EQ(Execute(*work).result, WorkResult::Success);
    EXPECT_EQ(CountTarget(server, kTarget), 2u);
    ExpectChunkOnDisk();
    ExpectCountedOnce();
}

TEST_F(ChunkRequestTest, AnInterruptBeforeTheRequestIsStoredIsNotLost) {
    HttpServer server;
    Serve(server);
    auto work = Work({Node(server.HostPort())}, 4);
    // Interrupts from within the choice itself, on the thread that runs the work, when there is no
    // request yet that could be aborted. The work has to remember the interrupt and act on it
    // later.
    harness.optimizer.afterChoice = [&work](const OptimizedRequestParams&) { work->Interrupt(); };

    const Outcome outcome = Execute(*work);
    EXPECT_EQ(outcome.result, WorkResult::Interrupted);
    EXPECT_EQ(outcome.state(), State::Aborted);
    // Nothing was sent, although four retries were allowed: an interrupt ends the run and is not
    // treated as a failed attempt.
    EXPECT_EQ(server.Captures().size(), 0u);
}

TEST_F(ChunkRequestTest, CorruptBytesChargeTheNodeThatDeliveredThem) {
    HttpServer server;
    Serve(server);
    HttpFault corrupt;
    // The server alters the bytes but keeps the length and the range right, so the request itself
    // has nothing to object to.
    corrupt.corrupt = true;
    server.AddFault(corrupt);
    auto node = Node(server.HostPort());
    auto work = Work({node}, 0);

    // Wrong bytes of the right length: only the checksum can tell.
    ASSERT_EQ(Execute(*work).result, WorkResult::Success);
    EXPECT_EQ(node->Errors(), 0u);
    // Fetched before the mismatch and read again after it, so the later charge must reach this
    // same object.
    auto optimizerStats = harness.optimizer.GetStats(node);
    EXPECT_EQ(optimizerStats->GetIncrementalMetrics().numErrors, 0u);

    // The node's byte count is read from its written statistics, where it is stored as text under
    // Bytes.
    const auto bytesOf = [&node] {
        boost::property_tree::ptree tree;
        node->Stats()->Write(tree);
        return std::stoull(tree.get<std::string>("Bytes"));
    };
    const uint64_t delivered = bytesOf();
    EXPECT_GT(delivered, 0u);

    // What the verifier does on a mismatch.
    mapData->ReportMismatch();
    mapData->Reset();
    EXPECT_EQ(node->Errors(), 1u);
    // Reset takes the bytes back from the transfer's progress but not from the node, which did
    // deliver them.
    EXPECT_EQ(bytesOf(), delivered);
    const NodeMetrics charged = optimizerStats->GetIncrementalMetrics();
    EXPECT_EQ(charged.numErrors, 1u);
    EXPECT_EQ(charged.numDataMismatches, 1u);
    // Told once.
    mapData->ReportMismatch();
    // The bytes were reported and reset already, so a second report must not charge the node
    // twice.
    EXPECT_EQ(node->Errors(), 1u);
}

struct BadNodeCase {
    std::string name;
    // "{}" stands for the test server's host and port.
    std::string host;
    std::string path;
    // How the run ends when this node is the only one: InvalidRequest if no URL can be built from
    // the address, another state if a request was really sent.
    State state;
};

class BadNodeTest : public ChunkRequestTest, public testing::WithParamInterface<BadNodeCase> {};

// A node address that cannot work fails that node retryably, never reaches anyone else, and the
// chunk still comes from a good node.
TEST_P(BadNodeTest, FailsThatNodeOnly) {
    const BadNodeCase& c = GetParam();
    HttpServer server;
    Serve(server);
    std::string host = c.host;
    // The table is built before any server runs and so cannot know the port; it is filled in here.
    // A host without the placeholder is used as it is.
    if (const std::size_t at = host.find("{}"); at != std::string::npos) {
        host.replace(at, 2, server.HostPort());
    }
    auto bad = Node(host, c.path);
    // A second node with the same address starts without the first one's errors, so the two runs
    // do not share statistics.
    auto bad2 = Node(host, c.path);

    const Outcome alone = Execute(*Work({bad}, 0));
    EXPECT_EQ(alone.result, WorkResult::RetryableError);
    EXPECT_EQ(alone.state(), c.state);
    // Counts only the chunk's own target, not all requests, because an odd path does reach the
    // server and is answered with an error there.
    EXPECT_EQ(CountTarget(server, kTarget), 0u);
    EXPECT_EQ(bad->Errors(), 1u);

    // One retry is enough in either order: the bad node fails first and the good one is asked
    // next, or the good one is chosen at once. Either way the server sees the chunk's target
    // exactly once.
    const Outcome mixed = Execute(*Work({bad2, Node(server.HostPort())}, 1));
    EXPECT_EQ(mixed.result, WorkResult::Success);
    EXPECT_EQ(CountTarget(server, kTarget), 1u);
    ExpectChunkOnDisk();
}

// The bad hosts fail while the URL is built. The paths can be encoded and are sent: the strange
// one asks for something the server does not have, and the one of 100000 characters gets the
// connection dropped.
INSTANTIATE_TEST_SUITE_P(
    Addresses, BadNodeTest,
    testing::Values(BadNodeCase{"EmptyHost", "", "/packages/", State::InvalidRequest},
                    BadNodeCase{"SpaceInHost", "a b", "/packages/", State::InvalidRequest},
                    BadNodeCase{"PathInHost", "{}/other?", "/packages/", State::InvalidRequest},
                    BadNodeCase{"UserInHost", "user@{}", "/packages/", State::InvalidRequest},
                    BadNodeCase{"LongHost", std::string(5000, 'h'), "/packages/",
                                State::InvalidRequest},
                    BadNodeCase{"StrangePath", "{}", "/pa th/#?/", State::HttpClientError},
                    BadNodeCase{"LongPath", "{}", "/" + std::string(100000, 'p') + "/",
                                State::ConnectionReset}),
    [](const testing::TestParamInfo<BadNodeCase>& info) { return info.param.name; });

TEST_F(ChunkRequestTest, WithoutAMapTheWorkFailsForGood) {
    HttpServer server;
    auto work = Work({Node(server.HostPort())}, 4);
    // Has to happen after Work, which creates the map, and before Execute, so that the work finds
    // nothing to write into.
    mapData->DropMap();
    // Uses the work's Execute directly, not the helper above, because the failure comes before any
    // request and its data is read as plain TransferStatusData.
    const WorkStatus status = work->Execute();
    // Fatal, not retryable: another attempt would find the map just as absent, so the four retries
    // stay unused and no request goes out.
    EXPECT_EQ(status.result, WorkResult::FatalError);
    const auto data = std::dynamic_pointer_cast<const TransferStatusData>(status.data);
    ASSERT_TRUE(data);
    EXPECT_EQ(data->ToTransferError(), TransferError::UnknownError);
    // 9 is the number of UnknownError. With no HTTP request there is no state number, so the
    // message follows directly.
    EXPECT_EQ(data->ErrorSummary(),
              "error|9|OptimizedRequestChunkWork::ExecuteTask has no shared map");
    EXPECT_EQ(server.Captures().size(), 0u);
}

}  // namespace
}  // namespace pmx
