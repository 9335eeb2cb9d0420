/*
 * Builds small workflow trees for a StandardTransfer and records the events that come out, so that
 * tests can steer success, failure, blocking and interruption. A test fills in the harness's
 * TreeSpec and creates a transfer; the factory then turns the spec into a TestRootWork whose steps
 * report through the transfer's interface. Gates hold chosen works until the test opens them or
 * the work is interrupted. The gates and the live-file counter are shared pointers, held by the
 * test and the works alike.
 */
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <boost/property_tree/ptree.hpp>

#include "engine/analytics/AnalyticsManager.h"
#include "engine/analytics/TrackEventWork.h"
#include "engine/analytics/WorkLogManager.h"
#include "engine/manifest/NodeListManifest.h"
#include "engine/manifest/PackageManifest.h"
#include "engine/manifest/StandardGeolocationManifest.h"
#include "engine/manifest/StandardNodeManifest.h"
#include "engine/model/TransferBehavior.h"
#include "engine/model/TransferProgressUpdater.h"
#include "engine/transfer/GeolocationStatusData.h"
#include "engine/transfer/NodeListStatusData.h"
#include "engine/transfer/PackageStatusData.h"
#include "engine/transfer/StandardTransfer.h"
#include "engine/transfer/TransferErrorData.h"
#include "engine/transfer/TransferPackageWorkflowFactory.h"
#include "engine/transfer/TransferWork.h"
#include "engine/transfer/TransferWorkInterface.h"
#include "engine/work/AsioWorkManager.h"
#include "engine/work/ParallelWork.h"
#include "engine/work/SequentialWork.h"
#include "engine/work/SimpleWork.h"
#include "file/posix/FilesystemImpl.h"
#include "http/RoundRobinSessionFactory.h"
#include "tests/engine/analytics/AnalyticsTestSupport.h"

namespace pmx::test {

// Polls `done` until it holds or the deadline passes.
inline bool WaitUntil(const std::function<bool()>& done) {
    // The steady clock keeps the wait unaffected by changes to the system time. The condition is
    // tested before the deadline, so one that already holds succeeds without sleeping.
    const auto end = std::chrono::steady_clock::now() + kDeadline;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// A service part the transfer holds a reference to but never touches in these tests (the
// optimizer, the transfer factory, the manifest factories). Never used through the reference.
template <class T>
T& Untouched() {
    alignas(64) static unsigned char storage[64];
    return *reinterpret_cast<T*>(storage);
}

// Works blocked on it wait until it opens (for good) or they are interrupted.
class Gate {
public:
    void Open() {
        std::lock_guard<std::mutex> lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    // True when opened, false when interrupted first.
    bool Pass(const std::atomic<bool>& interrupted) {
        std::unique_lock<std::mutex> lock(mutex_);
        // Counting the waiter and notifying lets WaitForWaiter return as soon as a work has
        // arrived here.
        ++waiting_;
        changed_.notify_all();
        // The flag belongs to the calling work, so a Wake meant for one work leaves the others at
        // the same gate waiting. An open gate wins over an interruption, because open_ alone
        // decides the result.
        changed_.wait(lock, [&] { return open_ || interrupted.load(); });
        --waiting_;
        return open_;
    }
    // The interruption flag is not guarded by this mutex. Taking the lock before notifying keeps
    // the signal from falling between a waiter's test of the flag and its going to sleep, which
    // would leave it blocked.
    void Wake() {
        std::lock_guard<std::mutex> lock(mutex_);
        changed_.notify_all();
    }
    // Lets a test make sure that a work is blocked here before it interrupts the work or opens the
    // gate; false means that none was seen in time. A work that passes an already open gate may
    // come and go unnoticed, as waiting_ falls back at once.
    bool WaitForWaiter() {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, kDeadline, [&] { return waiting_ > 0; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
    int waiting_ = 0;
};

// A file manifest with fixed values: the chunk size equals the file size, so a file of 1000 bytes
// is a single chunk, and the checksum list is empty. Read does nothing because the constructor has
// already set the values.
class TestFile : public FileManifest {
public:
    TestFile(std::string path, uint64_t size) : path_(std::move(path)), size_(size) {}
    void Read(const boost::property_tree::ptree&) override {}
    const std::string& Path() const override { return path_; }
    uint64_t ChunkSize() const override { return size_; }
    uint64_t FileSize() const override { return size_; }
    const std::vector<uint32_t>& Checksums() const override { return checksums_; }

private:
    const std::string path_;
    const uint64_t size_;
    const std::vector<uint32_t> checksums_;
};

// A package manifest with fixed values: its files are all parallel ones, the id doubles as the
// name, and no country is refused.
class TestPackage : public PackageManifest {
public:
    TestPackage(std::string partnerId, std::string id, std::string versionId, FileVector files)
        : partnerId_(std::move(partnerId)),
          id_(std::move(id)),
          versionId_(std::move(versionId)),
          files_(std::move(files)) {}
    void Read(const boost::property_tree::ptree&) override {}
    const std::string& Id() const override { return id_; }
    const std::string& Name() const override { return id_; }
    const std::string& PartnerId() const override { return partnerId_; }
    const std::string& VersionId() const override { return versionId_; }
    bool Active() const override { return true; }
    const FileVector& Files() const override { return files_; }
    const FileVector& SequentialFiles() const override { return none_; }
    const FileVector& ParallelFiles() const override { return files_; }
    const std::string& RunPath() const override { return run_; }
    std::shared_ptr<const FileManifest> RunFile() const override { return nullptr; }
    bool AllowsCountry(const std::string&) const override { return true; }

private:
    const std::string partnerId_, id_, versionId_, run_ = "run";
    // The empty none_ is a member because SequentialFiles returns a reference, which has to stay
    // valid after the call.
    const FileVector files_, none_;
};

class TestNodeList : public NodeListManifest {
public:
    explicit TestNodeList(const std::vector<std::string>& hosts) {
        for (const std::string& host : hosts) {
            // StandardNodeManifest takes its values from a tree, so one is put together for each
            // host. The host serves as the node id too, so repeating a host repeats the id.
            boost::property_tree::ptree node;
            node.put("NodeId", host);
            node.put("Host", host);
            nodes_.push_back(std::make_shared<StandardNodeManifest>(node));
        }
    }
    void Read(const boost::property_tree::ptree&) override {}
    const NodeVector& Nodes() const override { return nodes_; }

private:
    NodeVector nodes_;
};

// How a file work ends: FailFatal fails on each run, FailRetryable fails until its failures are
// used up and then succeeds, and Block succeeds once its gate has let it through.
enum class Outcome { Succeed, FailRetryable, FailFatal, Block };

struct FileSpec {
    std::string path;
    uint64_t size;
    Outcome outcome = Outcome::Succeed;
    // Retryable failures before the work succeeds.
    int failures = 1;
};

// The shape of the trees a test's transfers get: three manifest works, an initialization work,
// then one work per file, all reporting through the transfer's interface like the real works.
struct TreeSpec {
    std::string partnerId = "p1";
    std::string packageId = "pkg";
    std::vector<FileSpec> files = {{"one.bin", 1000}};
    std::vector<std::string> nodes = {"node1.test"};
    // When set, the package work blocks on it; Block files block on fileGate.
    std::shared_ptr<Gate> acquireGate;
    // A null gate holds nothing back, so a Block file without one succeeds at once.
    std::shared_ptr<Gate> fileGate;
    // Files that succeed are written below the destination.
    bool writeFiles = false;
    // Counts the file works alive, so that tests know when every file has been closed.
    std::shared_ptr<std::atomic<int>> liveFiles = std::make_shared<std::atomic<int>>(0);

    // Builds new manifests from the spec as it stands, so later changes to the files do not reach
    // packages already handed out. The version is fixed at "v2".
    std::shared_ptr<const PackageManifest> Package() const {
        PackageManifest::FileVector manifests;
        for (const FileSpec& file : files) {
            manifests.push_back(std::make_shared<TestFile>(file.path, file.size));
        }
        return std::make_shared<TestPackage>(partnerId, packageId, "v2", std::move(manifests));
    }
};

// A simple work of the transfer that may wait at a gate; an interruption lets it go.
class GatedWork : public TransferWork, public SimpleWork {
public:
    void InterruptTask() override {
        // Set before Wake, because a woken waiter looks at this flag to decide whether to leave.
        interrupted_ = true;
        if (gate_) gate_->Wake();
    }
    void Reset() override {
        SimpleWork::Reset();
        // Without this, a work that was interrupted and is run again would fall straight through a
        // closed gate and report another interruption.
        interrupted_ = false;
    }

protected:
    GatedWork(const std::shared_ptr<TransferWorkInterface>& iface, std::shared_ptr<Gate> gate)
        : TransferWork(iface), gate_(std::move(gate)) {}
    // True when the gate (if any) opened, false when interrupted first.
    bool Pass() { return !gate_ || gate_->Pass(interrupted_); }

private:
    const std::shared_ptr<Gate> gate_;
    std::atomic<bool> interrupted_{false};
};

// A simple work of the transfer: gives `data` on success, after passing `gate` if there is one.
class TestStepWork : public GatedWork {
public:
    // The callback may be null, and then none is registered; the data may be null too. The
    // callback pointer is used during construction only and is not kept.
    static std::shared_ptr<TestStepWork> Create(const std::shared_ptr<TransferWorkInterface>& iface,
                                                WorkCompleteCallback* callback,
                                                std::shared_ptr<const WorkStatusData> data,
                                                std::shared_ptr<Gate> gate = nullptr) {
        return std::shared_ptr<TestStepWork>(
            new TestStepWork(iface, callback, std::move(data), std::move(gate)));
    }
    WorkStatus ExecuteTask() override {
        if (!Pass()) return WorkStatus(WorkResult::Interrupted);
        return WorkStatus(WorkResult::Success, data_);
    }

private:
    TestStepWork(const std::shared_ptr<TransferWorkInterface>& iface,
                 WorkCompleteCallback* callback, std::shared_ptr<const WorkStatusData> data,
                 std::shared_ptr<Gate> gate)
        : GatedWork(iface, std::move(gate)), data_(std::move(data)) {
        if (callback) AddCompleteCallback(*callback);
    }
    const std::shared_ptr<const WorkStatusData> data_;
};

// One file of the package: counts its bytes (once) when it succeeds, optionally writes the file,
// and reports the file closed when it goes, as the single-file works do.
class TestFileWork : public GatedWork {
public:
    static std::shared_ptr<TestFileWork> Create(const std::shared_ptr<TransferWorkInterface>& iface,
                                                const FileSpec& spec, const TreeSpec& tree) {
        return std::shared_ptr<TestFileWork>(new TestFileWork(iface, spec, tree));
    }
    // The close is reported before the count drops, so a test that sees the counter reach zero
    // knows that the reports have been made. A work that wrote no file reports no close.
    ~TestFileWork() override {
        if (opened_) WorkInterface()->OnFileClose(spec_.path);
        --*live_;
    }
    WorkStatus ExecuteTask() override {
        switch (spec_.outcome) {
            case Outcome::FailFatal:
                return WorkStatus(WorkResult::FatalError,
                                  TransferErrorData::Create(TransferError::DataError, "broken"));
            case Outcome::FailRetryable:
                // Reset leaves attempts_ alone, and that is what ends the failures: with failures
                // at 2, the first two runs see 0 and 1 and fail, and the third sees 2 and goes on
                // to succeed.
                if (attempts_++ < spec_.failures) {
                    return WorkStatus(
                        WorkResult::RetryableError,
                        TransferErrorData::Create(TransferError::NetworkError, "refused"));
                }
                break;
            case Outcome::Block:
                // Only this outcome asks the gate, although the constructor hands fileGate to each
                // file work.
                if (!Pass()) return WorkStatus(WorkResult::Interrupted);
                break;
            case Outcome::Succeed:
                break;
        }
        // A run after an earlier success ends here, so that the file's bytes enter the totals
        // once. A file of 1000 bytes adds 1000 to the progress, 1000 to the verified bytes and
        // 1001 to the transferred ones.
        if (counted_) return WorkStatus(WorkResult::Success);
        counted_ = true;
        if (write_) Write();
        const std::shared_ptr<TransferProgressUpdater> progress = WorkInterface()->Progress();
        progress->AddProgress(spec_.size);
        progress->AddVerified(spec_.size);
        // As if one chunk had been downloaded twice.
        progress->AddTransferred(spec_.size + 1);
        return WorkStatus(WorkResult::Success);
    }

private:
    TestFileWork(const std::shared_ptr<TransferWorkInterface>& iface, const FileSpec& spec,
                 const TreeSpec& tree)
        : GatedWork(iface, tree.fileGate),
          spec_(spec),
          write_(tree.writeFiles),
          live_(tree.liveFiles) {
        // Counted from construction on, so a file work that has not run yet already keeps the
        // counter above zero.
        ++*live_;
    }
    void Write() {
        const std::filesystem::path path =
            std::filesystem::path(WorkInterface()->ParamsUnsafe().destPath) / spec_.path;
        // An output stream does not create missing directories, and the spec's path may contain
        // some.
        std::filesystem::create_directories(path.parent_path());
        // The stream is a temporary that closes at the end of this statement, so the file is
        // already closed again when opened_ is set.
        std::ofstream(path, std::ios::binary) << std::string(spec_.size, 'x');
        opened_ = true;
    }

    const FileSpec spec_;
    const bool write_;
    const std::shared_ptr<std::atomic<int>> live_;
    // Touched only by the thread running the work, one at a time.
    int attempts_ = 0;
    bool counted_ = false;
    std::atomic<bool> opened_{false};
};

// The root: reports the workflow's outcome to the transfer.
class TestRootWork : public TransferWork, public SequentialWork {
public:
    // Lines up three stages: the package, node list and geolocation works together, then the
    // initialization, then the file works together. The first four works carry callbacks of the
    // transfer, which receive their results, while the file works call the interface themselves.
    // The root completes through OnWorkComplete, given to its base in the constructor.
    static std::shared_ptr<Work> Create(const TreeSpec& spec,
                                        const std::shared_ptr<TransferWorkInterface>& iface) {
        std::shared_ptr<TestRootWork> root(new TestRootWork(iface));
        std::shared_ptr<ParallelWork> acquire = ParallelWork::Create();
        // Only the package step gets acquireGate, so a test can hold up the first stage without
        // blocking the node list and geolocation steps.
        acquire->AddWork(TestStepWork::Create(iface, &iface->OnPackageAcquire(),
                                              PackageStatusData::Create(spec.Package()),
                                              spec.acquireGate));
        acquire->AddWork(TestStepWork::Create(
            iface, &iface->OnNodeListAcquire(),
            NodeListStatusData::Create(std::make_shared<TestNodeList>(spec.nodes))));
        acquire->AddWork(TestStepWork::Create(
            iface, &iface->OnGeolocation(),
            GeolocationStatusData::Create(std::make_shared<StandardGeolocationManifest>())));
        // The order of these calls is the order of the stages, so the file works have to be added
        // last.
        root->AddWorkToSequence(acquire);
        root->AddWorkToSequence(TestStepWork::Create(iface, &iface->OnInitialize(), nullptr));
        std::shared_ptr<ParallelWork> files = ParallelWork::Create();
        for (const FileSpec& file : spec.files)
            files->AddWork(TestFileWork::Create(iface, file, spec));
        root->AddWorkToSequence(files);
        return root;
    }

private:
    explicit TestRootWork(const std::shared_ptr<TransferWorkInterface>& iface)
        : TransferWork(iface), SequentialWork(iface->OnWorkComplete()) {}
};

// A log manager that keeps the names of the events it is given, in order.
class RecordingLogManager : public WorkLogManager {
public:
    explicit RecordingLogManager(file::Filesystem& filesystem)
        : WorkLogManager(EventType::Event, "unused", filesystem, 0) {}
    // Entries write to mutex_ and events_, which are gone by the time the base destructor runs, so
    // the events have to be stopped here.
    ~RecordingLogManager() override { StopEvents(); }

    std::shared_ptr<pmx::TrackEventWork> CreateEventWork(EventType type) override {
        return std::shared_ptr<pmx::TrackEventWork>(new Entry(type, *this));
    }
    // Returns a copy made under the lock, because entries may still be appended while the test
    // looks at the list.
    std::vector<std::string> Events() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return events_;
    }
    // The index `from` skips events already seen: with three events recorded, passing 3 waits for
    // a new one even if the same name occurs among the first three.
    bool WaitForEvent(const std::string& name, std::size_t from = 0) const {
        return WaitUntil([&] {
            const std::vector<std::string> events = Events();
            for (std::size_t i = from; i < events.size(); ++i) {
                if (events[i] == name) return true;
            }
            return false;
        });
    }

private:
    class Entry : public pmx::TrackEventWork {
    public:
        Entry(EventType type, RecordingLogManager& manager)
            : pmx::TrackEventWork(type), manager_(manager) {}
        WorkStatus ExecuteTask() override {
            std::lock_guard<std::mutex> lock(manager_.mutex_);
            // The name is read when the work runs and not when it is created, so the list follows
            // the order of execution. An event without an "event" field makes get throw.
            manager_.events_.push_back(Tree().get<std::string>("event"));
            return WorkStatus(WorkResult::Success);
        }

    private:
        RecordingLogManager& manager_;
    };

    mutable std::mutex mutex_;
    std::vector<std::string> events_;
};

// What a transfer needs around it: services, work managers and a workflow factory whose trees
// follow `spec`. Declare the log and analytics managers before it; the transfer it creates is
// destroyed first, then the work managers are joined.
class TransferHarness {
public:
    TransferHarness(WorkLogManager& log, AnalyticsManager& analytics, file::Filesystem& filesystem,
                    const TransferConfig& config = Config())
        : behavior_(config, sessions_, Untouched<http::RequestFactory>(), filesystem,
                    Untouched<PackageManifestFactory>(), Untouched<NodeListManifestFactory>(),
                    Untouched<GeolocationManifestFactory>(), Untouched<TransferFactory>(),
                    Untouched<TransferOptimizer>(), analytics, log, events_, works_) {}
    ~TransferHarness() { transfer_.reset(); }

    // Replaces any earlier transfer. The new one is built before the old one is destroyed, so the
    // two exist together for a moment. The returned reference is valid until the next Create or
    // Destroy.
    StandardTransfer& Create(TransferParams params = Params()) {
        transfer_ = std::make_unique<StandardTransfer>(params, behavior_, factory_);
        return *transfer_;
    }
    void Destroy() { transfer_.reset(); }
    // Call it only between Create and Destroy, since it dereferences the pointer.
    StandardTransfer& Transfer() { return *transfer_; }

    // Leaves the version and the destination unset. A test that turns on writeFiles has to set
    // destPath itself, because the file works write below it.
    static TransferParams Params() {
        TransferParams params;
        params.transferId = "t-1";
        params.SetPartnerId("p1").SetPackageId("pkg");
        return params;
    }

    // Read when the factory is asked for a tree, so a test can still change it after building the
    // harness.
    TreeSpec spec;

    static TransferConfig Config() {
        TransferConfig config;
        config.workflowConcurrency = 4;
        return config;
    }

private:
    http::RoundRobinSessionFactory sessions_;
    AsioWorkManager events_{1, true};
    AsioWorkManager works_{4, false};
    // The lambda captures this, so the harness must stay at the same address while the factory is
    // in use.
    TransferPackageWorkflowFactory factory_{
        [this](const std::shared_ptr<TransferWorkInterface>& iface) {
            return TestRootWork::Create(spec, iface);
        }};
    // Takes sessions_, events_ and works_ in its constructor, so it has to be declared after them:
    // members are built in the order of declaration.
    const TransferBehavior behavior_;
    std::unique_ptr<StandardTransfer> transfer_;
};

}  // namespace pmx::test
