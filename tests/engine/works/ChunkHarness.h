/*
 * Runs chunk works against files in a temporary folder and hands back the status they end or halt
 * with. A test gets open file data from Open, builds a root work over iface and passes it to Run,
 * which starts a workflow on pool threads and waits. The interface object is the shared state:
 * works read parameters, nodes and behavior from it and count bytes in its progress record, while
 * completions and halts meet in its root recorder, where Run looks for the result. Test content
 * and the manifest checksums that match it are computed from the same bytes.
 */
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <libdeflate.h>

#include "engine/analytics/NullAnalyticsManager.h"
#include "engine/manifest/FileManifest.h"
#include "engine/model/TransferProgressUpdater.h"
#include "engine/work/StandardWorkflow.h"
#include "engine/work/WorkflowRetryableErrorCallback.h"
#include "engine/works/TransferSharedFileData.h"
#include "file/ChunkBufferPool.h"
#include "file/OpenType.h"
#include "file/SharedFile.h"
#include "tests/engine/transfer/TransferTestSupport.h"

namespace pmx::test {

inline uint32_t Crc(const std::string& bytes) {
    return libdeflate_crc32(0, bytes.data(), bytes.size());
}

// Bytes that differ from chunk to chunk, so a chunk checked against another's checksum fails.
inline std::string Pattern(uint64_t size, unsigned seed = 1) {
    std::string bytes(size, '\0');
    uint32_t state = seed * 2654435761u;
    for (char& byte : bytes) {
        state = state * 1103515245u + 12345u;
        // The top byte is used because the low bits of such a generator repeat quickly: the lowest
        // byte would cycle every 256 steps, and all full chunks with a size that is a multiple of
        // 256 would be equal.
        byte = static_cast<char>(state >> 24);
    }
    return bytes;
}

// A manifest entry whose checksums are those of `bytes`.
class ManifestFile : public FileManifest {
public:
    // The bytes are not kept, only their size and one checksum per chunk, in chunk order. Upper
    // bounds are inclusive, hence the + 1: ten bytes in chunks of four give 0 to 3, 4 to 7 and 8
    // to 9, the last of length 9 - 8 + 1 = 2.
    ManifestFile(std::string path, const std::string& bytes, uint64_t chunkSize)
        : path_(std::move(path)), chunkSize_(chunkSize), size_(bytes.size()) {
        const uint64_t count = GetNumChunks(chunkSize, size_);
        for (uint64_t i = 0; i < count; ++i) {
            const uint64_t lower = GetLowerBound(i, chunkSize, size_);
            checksums_.push_back(
                Crc(bytes.substr(lower, GetUpperBound(i, chunkSize, size_) - lower + 1)));
        }
    }
    void Read(const boost::property_tree::ptree&) override {}
    const std::string& Path() const override { return path_; }
    uint64_t ChunkSize() const override { return chunkSize_; }
    uint64_t FileSize() const override { return size_; }
    const std::vector<uint32_t>& Checksums() const override { return checksums_; }

private:
    const std::string path_;
    const uint64_t chunkSize_;
    const uint64_t size_;
    std::vector<uint32_t> checksums_;
};

// A progress record whose counters may go below zero, so that a test sees a withdrawal too many.
class CountingProgress : public TransferProgressUpdater {
public:
    void AddProgress(const uint64_t& bytes) override { progress += Signed(bytes); }
    void RemoveProgress(const uint64_t& bytes) override { progress -= Signed(bytes); }
    void AddVerified(const uint64_t& bytes) override { verified += Signed(bytes); }
    void RemoveVerified(const uint64_t& bytes) override { verified -= Signed(bytes); }
    void AddTransferred(const uint64_t& bytes) override { transferred += Signed(bytes); }
    void RemoveTransferred(const uint64_t& bytes) override { transferred -= Signed(bytes); }
    void AddInPlace(const uint64_t& bytes) override { inPlace += Signed(bytes); }
    void RemoveInPlace(const uint64_t& bytes) override { inPlace -= Signed(bytes); }

    // Atomic because works on several threads count at once. Each counter is consistent only by
    // itself, so compare them with one another after the works have stopped.
    std::atomic<int64_t> progress{0};
    std::atomic<int64_t> verified{0};
    std::atomic<int64_t> transferred{0};
    std::atomic<int64_t> inPlace{0};

private:
    static int64_t Signed(uint64_t bytes) { return static_cast<int64_t>(bytes); }
};

// The transfer as the chunk works see it: parameters, behavior, progress and callbacks, without
// a transfer behind them.
class ChunkInterface : public TransferWorkInterface, public WorkflowRetryableErrorCallback {
public:
    // The buffer pool is declared before behavior_ and so is built first; its initializer has to
    // read the parameter, not the member. The behavior is kept by reference and must outlive this
    // object.
    ChunkInterface(const TransferBehavior& behavior, TransferParams params,
                   std::shared_ptr<const NodeListManifest> nodes)
        : chunkBuffers(file::ChunkBufferPool::Create(behavior.config.lazyCapacity)),
          behavior_(behavior),
          params_(std::move(params)),
          nodes_(std::move(nodes)) {}

    TransferParams ParamsSafe() const override { return params_; }
    const TransferParams& ParamsUnsafe() const override { return params_; }
    void SetPreallocate(bool preallocate) override { params_.preallocate = preallocate; }
    const TransferBehavior& Behavior() const override { return behavior_; }
    // Package, geolocation and session are null here, so a work run on this interface has to do
    // without them.
    std::shared_ptr<const PackageManifest> Package() const override { return nullptr; }
    std::shared_ptr<const NodeListManifest> Nodes() const override { return nodes_; }
    std::shared_ptr<const GeolocationManifest> Geolocation() const override { return nullptr; }
    std::shared_ptr<TransferProgressUpdater> Progress() const override { return progress; }
    std::shared_ptr<http::Session> Session() const override { return nullptr; }
    std::shared_ptr<file::ChunkBufferPool> ChunkBuffers() const override { return chunkBuffers; }
    WorkCompleteCallback& OnWorkComplete() override { return root; }
    WorkCompleteCallback& OnPackageAcquire() override { return ignored_; }
    WorkCompleteCallback& OnNodeListAcquire() override { return ignored_; }
    WorkCompleteCallback& OnGeolocation() override { return ignored_; }
    WorkCompleteCallback& OnInitialize() override { return ignored_; }
    WorkflowRetryableErrorCallback& OnRetryableError() override { return *this; }
    void OnFileClose(const std::string&) override {}
    // A halted workflow waits for a retry or a kill. Recording its status beside the completions
    // lets Run return instead of waiting for an end that may not come.
    void OnWorkflowRetryableError(const std::shared_ptr<const Workflow>&,
                                  const std::shared_ptr<const Work>&,
                                  const WorkStatus& status) override {
        root.OnWorkComplete(nullptr, status);
    }

    const std::shared_ptr<CountingProgress> progress = std::make_shared<CountingProgress>();
    // The generation's slots; lazyCapacity of them.
    std::shared_ptr<file::ChunkBufferPool> chunkBuffers;
    // What the root reports, and any retryable error the workflow halts on.
    WorkRecorder root;

private:
    const TransferBehavior& behavior_;
    TransferParams params_;
    const std::shared_ptr<const NodeListManifest> nodes_;
    WorkRecorder ignored_;
};

// Chunk works over real files in a temporary destination, run by a real workflow on real
// threads. `configure` may change the configuration and parameters before anything is built.
class ChunkHarness {
public:
    // configure is called twice, once for the configuration and once for the parameters, and each
    // time the other object is thrown away. It therefore has to give the same result on both
    // calls, and should not derive a parameter from the configuration: in the second call that is
    // a default one, not the harness's.
    explicit ChunkHarness(
        const std::function<void(TransferConfig&, TransferParams&)>& configure = nullptr,
        std::shared_ptr<const NodeListManifest> nodes = nullptr)
        : behavior_(MakeConfig(configure), sessions_, Untouched<http::RequestFactory>(), filesystem,
                    Untouched<PackageManifestFactory>(), Untouched<NodeListManifestFactory>(),
                    Untouched<GeolocationManifestFactory>(), Untouched<TransferFactory>(),
                    Untouched<TransferOptimizer>(), analytics_, log, events_, works_),
          iface(std::make_shared<ChunkInterface>(behavior_, MakeParams(configure),
                                                 std::move(nodes))) {}
    // A workflow that halted or outlasted the wait is still open here. It is ended and released
    // while the pool, the interface and the folder exist.
    ~ChunkHarness() {
        if (workflow_ && !workflow_->HasEnded())
            workflow_->Kill(WorkStatus(WorkResult::Interrupted));
        workflow_.reset();
    }

    CountingProgress& Progress() { return *iface->progress; }
    std::filesystem::path PathOf(const std::string& relative) const {
        return std::filesystem::path(folder.Path()) / relative;
    }
    void WriteFile(const std::string& relative, const std::string& bytes) const {
        std::filesystem::create_directories(PathOf(relative).parent_path());
        std::ofstream(PathOf(relative), std::ios::binary) << bytes;
    }
    std::string ReadFile(const std::string& relative) const {
        // The qualifier matters: inside the class the plain name would find this member and call
        // it again without end.
        return test::ReadFile(PathOf(relative));
    }

    // The file's data with the file open, as the opening works leave it.
    std::shared_ptr<TransferSharedFileData> Open(const std::string& relative, uint64_t size,
                                                 bool createdByOpen = false) {
        std::shared_ptr<TransferSharedFileData> data =
            TransferSharedFileData::Create(relative, size);
        // The range ends at the last byte, so size 5 gives 0 to 4. For size 0 the subtraction
        // would wrap around to the largest value, hence the special case.
        data->file =
            filesystem.OpenSharedFile(folder.Path(), relative, file::OpenType::OpenOrCreate, true,
                                      0, size == 0 ? 0 : size - 1);
        // Taken from the caller, not found out from the file: it stays false by default even if
        // the file was just created.
        data->createdByOpen = createdByOpen;
        return data;
    }

    // Runs `root` in a workflow to its end and returns what it reported.
    WorkStatus Run(const std::shared_ptr<Work>& root) {
        // Statuses pile up over several runs. With one already recorded, this run waits for two
        // and returns the one at index 1.
        const std::size_t before = iface->root.Statuses().size();
        root->AddCompleteCallback(iface->root);
        workflow_ = StandardWorkflow::Create(root, works_, behavior_.config.workflowConcurrency);
        workflow_->AddRetryableErrorCallback(iface->OnRetryableError());
        workflow_->Start();
        // Interrupted also stands for a wait that gave up without a status.
        if (!iface->root.WaitForCompletions(before + 1)) return WorkStatus(WorkResult::Interrupted);
        return iface->root.Statuses().at(before);
    }

    TempFolder folder;
    file::posix::FilesystemImpl filesystem;
    RecordingLogManager log{filesystem};

private:
    static TransferConfig MakeConfig(
        const std::function<void(TransferConfig&, TransferParams&)>& configure) {
        TransferConfig config = TransferHarness::Config();
        TransferParams params;
        if (configure) configure(config, params);
        return config;
    }
    TransferParams MakeParams(
        const std::function<void(TransferConfig&, TransferParams&)>& configure) const {
        TransferConfig config;
        TransferParams params = TransferHarness::Params();
        // Set before configure runs, so that configure can read or replace it. Open and PathOf use
        // the folder in either case.
        params.destPath = folder.Path();
        if (configure) configure(config, params);
        return params;
    }

    NullAnalyticsManager analytics_;
    http::RoundRobinSessionFactory sessions_;
    AsioWorkManager events_{1, true};
    AsioWorkManager works_{4, false};
    const TransferBehavior behavior_;

public:
    // Has to stay below behavior_: members are built in the order of declaration, and the
    // interface reads the behavior's configuration while it is constructed.
    const std::shared_ptr<ChunkInterface> iface;

private:
    std::shared_ptr<Workflow> workflow_;
};

}  // namespace pmx::test
