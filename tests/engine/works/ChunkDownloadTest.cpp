#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/work/AsioWorkManager.h"
#include "engine/work/StandardWorkflow.h"
#include "engine/works/LazyParallelTransferMultipleChunksWork.h"
#include "tests/engine/works/ChunkRequestHarness.h"
#include "tests/support/http/ClosedPort.h"
#include "tests/support/http/HttpServer.h"

namespace pmx {
namespace {

using test::HttpFault;
using test::HttpServer;

constexpr uint64_t kChunk = 64 * 1024;
constexpr char kFile[] = "bin/big file#1.dat";
constexpr char kTarget[] = "/packages/p1/pkg/v1/bin/big%20file%231.dat";

// One file of eleven chunks (the last one short) downloaded by the real chunk tree, from
// loopback nodes, by a workflow on pool threads.
class ChunkDownloadTest : public testing::Test {
protected:
    // With `leaveStalledNodes`, a node that stops sending is left after a second; otherwise the
    // limits are far away.
    explicit ChunkDownloadTest(bool leaveStalledNodes = true)
        : harness_([leaveStalledNodes](TransferConfig& config) {
              config.lazyCapacity = 4;
              config.chunkRequestRetries = 1;
              config.chunkTransferRetries = 1;
              if (!leaveStalledNodes) return;
              config.minimumSpeed = 64 * 1024;
              config.explorationMinimumSpeed = 64 * 1024;
              config.lowSpeedTimeMin = 1;
              config.lowSpeedTimeMax = 1;
              config.explorationLowSpeedTime = 1;
          }),
          content_(test::Pattern(10 * kChunk + 1000)),
          manifest_(std::make_shared<test::ManifestFile>(kFile, content_, kChunk)) {}
    ~ChunkDownloadTest() override {
        if (workflow_ && !workflow_->HasEnded())
            workflow_->Kill(WorkStatus(WorkResult::Interrupted));
        workflow_.reset();
    }

    // A node that serves the file.
    std::shared_ptr<test::TestNode> Serve(HttpServer& server) {
        server.ServeBody(kTarget, content_);
        return std::make_shared<test::TestNode>(server.HostPort(), "/packages/");
    }

    // Starts the download of the file, on disk with `onDisk` as its bytes, or created empty.
    void Start(const NodeListManifest::NodeVector& nodes, const std::string& onDisk = "") {
        iface_ = harness_.Interface(nodes);
        if (!onDisk.empty()) harness_.destination.Write(kFile, onDisk);
        auto fileData = TransferSharedFileData::Create(kFile, content_.size());
        fileData->file = harness_.filesystem.OpenSharedFile(harness_.destination.Path(), kFile,
                                                            file::OpenType::OpenOrCreate, true, 0,
                                                            content_.size() - 1);
        fileData->createdByOpen = fileData->file->Allocate(content_.size());
        auto root = LazyParallelTransferMultipleChunksWork::Create(iface_, manifest_, fileData);
        root->AddCompleteCallback(iface_->root);
        workflow_ = StandardWorkflow::Create(root, works_, 4);
        workflow_->AddRetryableErrorCallback(iface_->OnRetryableError());
        workflow_->Start();
    }
    WorkStatus Wait() {
        if (!iface_->root.WaitForCompletions(1)) return WorkStatus(WorkResult::Interrupted);
        return iface_->root.Statuses().front();
    }

    // Byte-exact on disk, and every byte counted once as progress, verified and transferred.
    void ExpectComplete(int64_t transferred) const {
        EXPECT_TRUE(harness_.destination.Read(kFile) == content_);
        const auto size = static_cast<int64_t>(content_.size());
        EXPECT_EQ(harness_.progress->progress, size);
        EXPECT_EQ(harness_.progress->verified, size);
        EXPECT_EQ(harness_.progress->transferred, transferred);
    }

    static std::size_t Requests(const HttpServer& server) { return server.Captures().size(); }

    test::ChunkRequestHarness harness_;
    const std::string content_;
    const std::shared_ptr<const FileManifest> manifest_;
    AsioWorkManager works_{4, false};
    std::shared_ptr<test::ChunkInterface> iface_;
    std::shared_ptr<Workflow> workflow_;
};

TEST_F(ChunkDownloadTest, FourNodesDeliverTheFileByteExactOnePerChunk) {
    HttpServer servers[4];
    NodeListManifest::NodeVector nodes;
    for (HttpServer& server : servers) nodes.push_back(Serve(server));
    Start(nodes);
    ASSERT_EQ(Wait().result, WorkResult::Success);
    ExpectComplete(static_cast<int64_t>(content_.size()));
    std::size_t requests = 0;
    for (const HttpServer& server : servers) requests += Requests(server);
    EXPECT_EQ(requests, manifest_->Checksums().size());
}

// Refused connections, a 503, corrupted bytes and a stalled body: the file still arrives
// byte-exact from the good node, no rejected byte stays counted, and every bad node that was
// asked ends with errors while the good one has none.
TEST_F(ChunkDownloadTest, BadNodesDoNotSpoilTheFileAndEndWithErrors) {
    test::ClosedPort refused;
    HttpServer unavailable, corrupt, stalling, good;
    NodeListManifest::NodeVector nodes = {
        std::make_shared<test::TestNode>(refused.HostPort(), "/packages/"), Serve(unavailable),
        Serve(corrupt), Serve(stalling), Serve(good)};
    unavailable.AddFault(HttpFault::Status("", 503));
    corrupt.AddFault(HttpFault::Corrupt(""));
    stalling.AddFault(HttpFault::Stall("", 1000));

    Start(nodes);
    ASSERT_EQ(Wait().result, WorkResult::Success);
    ExpectComplete(static_cast<int64_t>(content_.size()));

    for (std::size_t i = 0; i + 1 < nodes.size(); ++i) {
        const NodeMetrics bad = harness_.optimizer.GetStats(nodes[i])->GetIncrementalMetrics();
        EXPECT_EQ(bad.numErrors > 0, bad.numRequests > 0) << nodes[i]->Host();
    }
    const NodeMetrics served = harness_.optimizer.GetStats(nodes.back())->GetIncrementalMetrics();
    EXPECT_GT(served.numRequests, 0u);
    EXPECT_EQ(served.numErrors, 0u);
    stalling.Stop();
}

// When every node fails, the download halts with a retryable network error after a bounded
// number of requests per chunk: (1 + request retries + one free retry per node) per run of the
// request, and one run more per retry of the request-and-verify sequence.
TEST_F(ChunkDownloadTest, EveryNodeFailingHaltsAfterBoundedRequests) {
    HttpServer first, second;
    NodeListManifest::NodeVector nodes = {Serve(first), Serve(second)};
    first.AddFault(HttpFault::Status("", 503));
    second.AddFault(HttpFault::Status("", 503));
    Start(nodes);

    const WorkStatus status = Wait();
    EXPECT_EQ(status.result, WorkResult::RetryableError);
    const auto data = std::dynamic_pointer_cast<const TransferStatusData>(status.data);
    ASSERT_TRUE(data);
    EXPECT_EQ(data->ToTransferError(), TransferError::NetworkError);
    std::map<std::string, std::size_t> perChunk;
    for (const HttpServer* server : {&first, &second}) {
        for (const test::HttpCapture& capture : server->Captures())
            ++perChunk[capture.Header("Range")];
    }
    ASSERT_FALSE(perChunk.empty());
    const std::size_t bound = (1 + 1 + nodes.size()) * (1 + 1);
    for (const auto& [range, requests] : perChunk) EXPECT_LE(requests, bound) << range;
    EXPECT_EQ(harness_.progress->transferred, 0);
}

TEST_F(ChunkDownloadTest, ChunksValidOnDiskAreNeverRequested) {
    HttpServer server;
    auto node = Serve(server);
    // The first five chunks are there; the rest is zeros.
    std::string onDisk = content_;
    std::fill(onDisk.begin() + 5 * kChunk, onDisk.end(), '\0');
    Start({node}, onDisk);
    ASSERT_EQ(Wait().result, WorkResult::Success);
    ExpectComplete(static_cast<int64_t>(content_.size() - 5 * kChunk));
    const std::vector<test::HttpCapture> captures = server.Captures();
    EXPECT_EQ(captures.size(), manifest_->Checksums().size() - 5);
    for (const test::HttpCapture& capture : captures) {
        EXPECT_GE(std::stoull(capture.Header("Range").substr(6)), 5 * kChunk);
    }
}

// A pause while a chunk's body is stalled aborts that request at once (its limits are far
// away); the resumed download finishes byte-exact with no chunk counted twice.
class PausedDownloadTest : public ChunkDownloadTest {
protected:
    PausedDownloadTest() : ChunkDownloadTest(false) {}
};

TEST_F(PausedDownloadTest, PauseAbortsAStalledRequestAndResumeFinishes) {
    HttpServer server;
    auto node = Serve(server);
    HttpFault stall = HttpFault::Stall("", 1000);
    stall.first = 3;
    stall.count = 1;
    server.AddFault(stall);
    Start({node});
    // The third request has arrived and stalls; earlier chunks may have finished.
    ASSERT_TRUE(server.WaitForCaptures(3, test::kDeadline));
    ASSERT_TRUE(test::WaitUntil([&] { return harness_.progress->transferred >= 1000; }));
    workflow_->Interrupt();
    ASSERT_TRUE(server.WaitForNoOpenConnections(test::kDeadline));
    EXPECT_TRUE(iface_->root.Statuses().empty());

    workflow_->Resume();
    ASSERT_EQ(Wait().result, WorkResult::Success);
    ExpectComplete(static_cast<int64_t>(content_.size()));
}

}  // namespace
}  // namespace pmx
