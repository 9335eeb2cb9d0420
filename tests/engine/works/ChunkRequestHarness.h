#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/analytics/NullAnalyticsManager.h"
#include "engine/manifest/NodeListManifest.h"
#include "engine/manifest/NodeManifest.h"
#include "engine/model/TransferBehavior.h"
#include "engine/optimizer/ProportionalGamblingTransferOptimizer.h"
#include "engine/statistics/NormalNodeStatistics.h"
#include "engine/works/TransferSharedFileData.h"
#include "engine/works/TransferSharedMapData.h"
#include "file/MemoryMappedData.h"
#include "file/SharedFile.h"
#include "file/posix/FilesystemImpl.h"
#include "http/CurlRequestFactory.h"
#include "http/RoundRobinSessionFactory.h"
#include "tests/engine/transfer/TransferTestSupport.h"
#include "tests/engine/works/ChunkHarness.h"
#include "tests/file/FileTestSupport.h"
#include "tests/support/http/DirectProxyFactory.h"

namespace pmx::test {

// A download node with any host and path, even ones the node-list reader would refuse.
class TestNode : public NodeManifest {
public:
    TestNode(std::string host, std::string path, uint64_t weight = 1, std::string scheme = "http")
        : host_(std::move(host)),
          path_(std::move(path)),
          scheme_(std::move(scheme)),
          weight_(weight) {}
    void Read(const boost::property_tree::ptree&) override {}
    void Write(boost::property_tree::ptree&) const override {}
    const std::string& Id() const override { return host_; }
    const std::string& Host() const override { return host_; }
    const std::string& Path() const override { return path_; }
    const std::string& Scheme() const override { return scheme_; }
    uint64_t Weight() const override { return weight_; }
    void SetWeightToDefault() override { weight_ = 1; }
    std::shared_ptr<NodeStatistics> Stats() const override { return stats_; }
    std::shared_ptr<NodeManifest> WrapStats(std::shared_ptr<NodeStatistics>) const override {
        return nullptr;
    }
    // The requests and errors recorded so far.
    uint64_t Requests() { return Read().numRequests; }
    uint64_t Errors() { return Read().numErrors; }

private:
    const std::string host_;
    const std::string path_;
    const std::string scheme_;
    uint64_t weight_;
    NodeMetrics Read() {
        const NodeMetrics delta = stats_->GetIncrementalMetrics();
        total_.numRequests += delta.numRequests;
        total_.numErrors += delta.numErrors;
        return total_;
    }

    const std::shared_ptr<NodeStatistics> stats_ = std::make_shared<NormalNodeStatistics>();
    NodeMetrics total_;
};

class TestNodes : public NodeListManifest {
public:
    explicit TestNodes(NodeVector nodes) : nodes_(std::move(nodes)) {}
    void Read(const boost::property_tree::ptree&) override {}
    const NodeVector& Nodes() const override { return nodes_; }

private:
    const NodeVector nodes_;
};

// An optimizer that runs a hook after each choice, so that a test can act at that moment.
class HookedOptimizer : public ProportionalGamblingTransferOptimizer {
public:
    using ProportionalGamblingTransferOptimizer::ProportionalGamblingTransferOptimizer;
    void GetNode(OptimizedRequestParams& params) override {
        ProportionalGamblingTransferOptimizer::GetNode(params);
        if (afterChoice) afterChoice(params);
    }
    std::function<void(const OptimizedRequestParams&)> afterChoice;
};

// The engine parts a chunk request uses, real except for the analytics, with a temporary
// destination folder. Tests keep time-outs long unless they test them: every wait is on a
// condition, and the limits only end a test that fails.
class ChunkRequestHarness {
public:
    static constexpr uint32_t kSeed = 20261215;

    explicit ChunkRequestHarness(const std::function<void(TransferConfig&)>& configure = nullptr)
        : config_(MakeConfig(configure)),
          optimizer(config_, kSeed),
          behavior_(config_, sessions_, requests_, filesystem, Untouched<PackageManifestFactory>(),
                    Untouched<NodeListManifestFactory>(), Untouched<GeolocationManifestFactory>(),
                    Untouched<TransferFactory>(), optimizer, analytics_, log,
                    Untouched<WorkManager>(), Untouched<WorkManager>()) {}

    static TransferParams Params() {
        TransferParams params;
        params.transferId = "t-1";
        params.SetPartnerId("p1").SetPackageId("pkg").SetVersionId("v1");
        return params;
    }

    // A transfer with these nodes; its progress record becomes `progress`.
    std::shared_ptr<ChunkInterface> Interface(NodeListManifest::NodeVector nodes) {
        auto iface = std::make_shared<ChunkInterface>(
            behavior_, Params(), std::make_shared<TestNodes>(std::move(nodes)));
        progress = iface->progress;
        return iface;
    }

    // The chunk lower..upper of a preallocated file of `size` bytes at `path`, mapped, counting
    // into `progress`.
    std::shared_ptr<TransferSharedMapData> MapChunk(const std::string& path, uint64_t size,
                                                    uint64_t lower, uint64_t upper) {
        auto fileData = TransferSharedFileData::Create(path, size);
        fileData->file = filesystem.OpenSharedFile(destination.Path(), path,
                                                   file::OpenType::OpenOrCreate, true, 0, size - 1);
        fileData->file->Allocate(size);
        auto mapData = TransferSharedMapData::Create(fileData, lower, upper, 0, progress);
        mapData->SetMap(fileData->file->CreateMemoryMap(lower, upper));
        return mapData;
    }

    // Declared first: outlives every request and file.
    file::test::TempFolder destination;
    file::posix::FilesystemImpl filesystem;
    RecordingLogManager log{filesystem};
    std::shared_ptr<CountingProgress> progress;

private:
    static TransferConfig MakeConfig(const std::function<void(TransferConfig&)>& configure) {
        TransferConfig config;
        config.workerThreads = 2;
        config.requestTimeoutMin = 90;
        config.explorationRequestTimeoutMin = 90;
        config.connectTimeoutMin = 30;
        config.connectTimeoutMax = 30;
        config.explorationConnectTimeout = 30;
        // No low-speed abort and no forgiven time-out unless a test asks for them.
        config.minimumSpeed = 0;
        config.explorationMinimumSpeed = 0;
        config.lowSpeedTimeMin = 90;
        config.lowSpeedTimeMax = 90;
        config.explorationLowSpeedTime = 90;
        if (configure) configure(config);
        return config;
    }

    const TransferConfig config_;

public:
    HookedOptimizer optimizer;

private:
    NullAnalyticsManager analytics_;
    DirectProxyFactory proxies_;
    http::CurlRequestFactory requests_{proxies_};
    http::RoundRobinSessionFactory sessions_;
    const TransferBehavior behavior_;
};

}  // namespace pmx::test
