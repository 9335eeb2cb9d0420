/*
 * Lets the file works run one at a time on real files, with chosen faults and without a running
 * transfer. A work takes its parameters, package and behavior from the fake interface, and the
 * behavior is built on the test's file system. That file system does real I/O, but when a sync
 * failure, a write log or a resize refusal is set, it returns each opened file inside a wrapper
 * that applies them. The wrapper takes its settings at the moment of opening, so they must be set
 * first. The volume kind is read when a volume is asked for instead.
 */
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "engine/model/TransferBehavior.h"
#include "engine/model/TransferParams.h"
#include "engine/transfer/TransferStatusData.h"
#include "engine/transfer/TransferWorkInterface.h"
#include "engine/work/SimpleWork.h"
#include "engine/work/WorkflowRetryableErrorCallback.h"
#include "file/InaccessibleException.h"
#include "file/NotFoundException.h"
#include "file/SharedFile.h"
#include "file/Volume.h"
#include "file/posix/FilesystemImpl.h"
#include "tests/engine/transfer/TransferTestSupport.h"

namespace pmx::test {

// The files written to, with offsets and lengths, in the order the writes happened.
// Thread-safe.
class WriteLog {
public:
    struct Write {
        std::string path;
        uint64_t offset;
        std::size_t length;
    };
    void Add(const std::string& path, uint64_t offset, std::size_t length) {
        std::lock_guard<std::mutex> lock(mutex_);
        writes_.push_back({path, offset, length});
    }
    // Returns a copy made under the lock, so a test can walk the list while other threads go on
    // adding.
    std::vector<Write> Writes() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return writes_;
    }

private:
    // Mutable so that the const Writes() can take the lock.
    mutable std::mutex mutex_;
    std::vector<Write> writes_;
};

// The real file system, with the volume's kind, the files' sync and deletion under the test's
// control, and the writes to files (and their clones) optionally logged.
class DestinationFilesystem : public file::posix::FilesystemImpl {
public:
    // Internal and Usb give IsUsb() a plain answer. Unknown makes IsUsb() throw, while Missing
    // makes GetVolume() itself throw, so the caller gets no volume to ask.
    enum class VolumeKind { Internal, Usb, Unknown, Missing };

    std::shared_ptr<file::SharedFile> OpenSharedFile(const std::string& root,
                                                     const std::string& relativePath,
                                                     file::OpenType type, bool useContext,
                                                     uint64_t lower, uint64_t upper) override {
        // The real open runs first, so its errors and its effects on disk are the same whether or
        // not the file ends up wrapped.
        std::shared_ptr<file::SharedFile> file =
            FilesystemImpl::OpenSharedFile(root, relativePath, type, useContext, lower, upper);
        // With nothing to watch or spoil, the caller gets the real file itself. A handle returned
        // here is not affected by settings made later.
        if (!syncFailure && !writes && !refuseResize) return file;
        return std::make_shared<WatchedFile>(std::move(file), relativePath, syncFailure, writes,
                                             refuseResize);
    }
    bool DeleteSharedFile(const std::string& root, const std::string& relativePath,
                          bool useContext) override {
        // Counted before the real call, so an attempt that throws or finds no file counts too. A
        // count of zero means that no deletion was even tried through this method.
        ++deletions;
        return FilesystemImpl::DeleteSharedFile(root, relativePath, useContext);
    }
    std::shared_ptr<file::Volume> GetVolume(const std::string& path) override;

    // Atomic, so it may change while works run on other threads. A volume already handed out keeps
    // the kind it was built with.
    std::atomic<VolumeKind> volume{VolumeKind::Internal};
    // Set before files are opened: every file opened from then on fails its sync with it, or
    // logs its writes there.
    std::exception_ptr syncFailure;
    std::shared_ptr<WriteLog> writes;
    std::atomic<int> deletions{0};
    // Set before files are opened: their resizing fails as when another handle resizes them.
    std::atomic<bool> refuseResize{false};
    // The engine's data folder (its records and lists) when set, instead of the user's.
    std::string applicationData;

    std::string GetApplicationDataPath(ResourceDomain domain) override {
        // Empty means not set. Once set, the same folder is returned for every domain.
        return applicationData.empty() ? FilesystemImpl::GetApplicationDataPath(domain)
                                       : applicationData;
    }

private:
    // Forwards to the inner file and steps in at three points: Write() may log, Resize() may
    // refuse and Flush() may throw.
    class WatchedFile : public file::SharedFile {
    public:
        // The base class is built before the members, so the bounds and context are read from the
        // file before its pointer is moved into file_.
        WatchedFile(std::shared_ptr<file::SharedFile> file, std::string path,
                    std::exception_ptr failure, std::shared_ptr<WriteLog> writes, bool refuseResize)
            : SharedFile(file->GetLowerBound(), file->GetUpperBound(), file->GetContext()),
              file_(std::move(file)),
              path_(std::move(path)),
              failure_(std::move(failure)),
              writes_(std::move(writes)),
              refuseResize_(refuseResize) {}
        std::size_t Read(uint64_t offset, ReadBuffer& buffer, std::size_t length) override {
            return file_->Read(offset, buffer, length);
        }
        std::size_t Write(uint64_t offset, const void* data, std::size_t length) override {
            // Logged before the write is forwarded, so a write that then throws is in the log too,
            // with the length that was asked for.
            if (writes_) writes_->Add(path_, offset, length);
            return file_->Write(offset, data, length);
        }
        uint64_t Size() override { return file_->Size(); }
        bool Allocate(uint64_t size) override { return file_->Allocate(size); }
        bool Resize(uint64_t size, bool reserve) override {
            // A refusal skips the real call, so the file keeps its length and bytes. Allocate() is
            // not covered by this setting.
            return !refuseResize_ && file_->Resize(size, reserve);
        }
        bool OpenElsewhere() const override { return file_->OpenElsewhere(); }
        bool AllowExecute() override { return file_->AllowExecute(); }
        bool DenyExecute() override { return file_->DenyExecute(); }
        using SharedFile::CreateMemoryMap;
        // The using declaration above keeps the base class's other overloads of this name visible,
        // which this override would otherwise hide. The same goes for Clone() below.
        std::shared_ptr<file::MemoryMappedData> CreateMemoryMap(uint64_t lower,
                                                                uint64_t upper) override {
            return file_->CreateMemoryMap(lower, upper);
        }
        using SharedFile::Clone;
        // The clone is wrapped again with the same path, failure and log. Returning the inner
        // clone as it is would let its writes go unlogged and its flush succeed.
        std::shared_ptr<SharedFile> Clone(uint64_t lower, uint64_t upper) override {
            return std::make_shared<WatchedFile>(file_->Clone(lower, upper), path_, failure_,
                                                 writes_, refuseResize_);
        }
        void Flush() override {
            // Rethrowing does not use up the stored exception, so another flush of the same file
            // fails the same way.
            if (failure_) std::rethrow_exception(failure_);
            file_->Flush();
        }

    private:
        const std::shared_ptr<file::SharedFile> file_;
        const std::string path_;
        const std::exception_ptr failure_;
        const std::shared_ptr<WriteLog> writes_;
        const bool refuseResize_;
    };
};

// Answers from the chosen kind and not from the device behind the mount point, so a test can have
// a USB volume on any machine.
class TestVolume : public file::Volume {
public:
    TestVolume(std::string mountPoint, DestinationFilesystem::VolumeKind kind)
        : Volume(std::move(mountPoint)), kind_(kind) {}
    std::string GetFilesystemName() const override { return "test"; }
    bool IsUsb() const override {
        if (kind_ == DestinationFilesystem::VolumeKind::Unknown)
            throw file::InaccessibleException();
        return kind_ == DestinationFilesystem::VolumeKind::Usb;
    }
    bool SupportsSparseFiles() const override { return true; }

private:
    const DestinationFilesystem::VolumeKind kind_;
};

// Defined after TestVolume because it has to create one, while TestVolume needs VolumeKind from
// the class above. It is inline so that several sources can include this header.
inline std::shared_ptr<file::Volume> DestinationFilesystem::GetVolume(const std::string& path) {
    if (volume == VolumeKind::Missing) throw file::NotFoundException();
    return std::make_shared<TestVolume>(path, volume);
}

// A transfer's work interface without a transfer: parameters, package and file system set by
// the test; records the files reported closed. For running single works directly.
class FakeWorkInterface : public TransferWorkInterface, public WorkflowRetryableErrorCallback {
public:
    // The file system must outlive this object, so declare it first, as FileWorksTest does. Only
    // the config, the file system and the log are chosen here; the behavior's other parts come
    // from Untouched.
    FakeWorkInterface(file::Filesystem& filesystem, const std::string& destPath,
                      TransferConfig config = TransferHarness::Config())
        : log_(filesystem),
          behavior_(config, Untouched<http::SessionFactory>(), Untouched<http::RequestFactory>(),
                    filesystem, Untouched<PackageManifestFactory>(),
                    Untouched<NodeListManifestFactory>(), Untouched<GeolocationManifestFactory>(),
                    Untouched<TransferFactory>(), Untouched<TransferOptimizer>(),
                    Untouched<AnalyticsManager>(), log_, Untouched<WorkManager>(),
                    Untouched<WorkManager>()) {
        params_ = TransferHarness::Params();
        params_.destPath = destPath;
    }

    TransferParams ParamsSafe() const override {
        std::lock_guard<std::mutex> lock(mutex_);
        return params_;
    }
    // Takes no lock and returns a reference to the live parameters, so use it only while no other
    // thread can call SetPreallocate(). ParamsSafe() returns a copy made under the lock.
    const TransferParams& ParamsUnsafe() const override { return params_; }
    // The preallocation choice is the one parameter that changes after construction.
    void SetPreallocate(bool preallocate) override {
        std::lock_guard<std::mutex> lock(mutex_);
        params_.preallocate = preallocate;
    }
    const TransferBehavior& Behavior() const override { return behavior_; }
    std::shared_ptr<const PackageManifest> Package() const override { return package; }
    // This and the next three are null, so a work run here has to manage without nodes,
    // geolocation, progress and session.
    std::shared_ptr<const NodeListManifest> Nodes() const override { return nullptr; }
    std::shared_ptr<const GeolocationManifest> Geolocation() const override { return nullptr; }
    std::shared_ptr<TransferProgressUpdater> Progress() const override { return nullptr; }
    std::shared_ptr<http::Session> Session() const override { return nullptr; }
    // All the completion callbacks lead to one recorder, so its records do not show which of them
    // was called.
    WorkCompleteCallback& OnWorkComplete() override { return completions; }
    WorkCompleteCallback& OnPackageAcquire() override { return completions; }
    WorkCompleteCallback& OnNodeListAcquire() override { return completions; }
    WorkCompleteCallback& OnGeolocation() override { return completions; }
    WorkCompleteCallback& OnInitialize() override { return completions; }
    WorkflowRetryableErrorCallback& OnRetryableError() override { return *this; }
    // Dropped without a record; a test sees a retryable error in the status that Execute()
    // returns.
    void OnWorkflowRetryableError(const std::shared_ptr<const Workflow>&,
                                  const std::shared_ptr<const Work>&, const WorkStatus&) override {}
    void OnFileClose(const std::string& path) override {
        std::lock_guard<std::mutex> lock(mutex_);
        closed_.push_back(path);
    }

    std::vector<std::string> Closed() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return closed_;
    }

    // Set before the works that read it run.
    std::shared_ptr<const PackageManifest> package;
    WorkRecorder completions;

private:
    // Declared before behavior_, because members are built in the order of declaration and
    // behavior_ is given this log.
    RecordingLogManager log_;
    const TransferBehavior behavior_;
    mutable std::mutex mutex_;
    // Guarded by mutex_ (written).
    TransferParams params_;
    std::vector<std::string> closed_;
};

// The transfer error a work's status names, or None without transfer data.
inline TransferError ErrorOf(const WorkStatus& status) {
    // The cast gives null both for missing data and for data of another type, so a failed work can
    // also read as None. Check the status result along with this.
    const auto* data = dynamic_cast<const TransferStatusData*>(status.data.get());
    return data ? data->ToTransferError() : TransferError::None;
}

}  // namespace pmx::test
