#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "engine/service/TransferBehavior.h"
#include "engine/service/TransferParams.h"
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

// The real file system, with the volume's kind, the files' sync and deletion under the test's
// control.
class DestinationFilesystem : public file::posix::FilesystemImpl {
public:
    enum class VolumeKind { Internal, Usb, Unknown, Missing };

    std::shared_ptr<file::SharedFile> OpenSharedFile(const std::string& root,
                                                     const std::string& relativePath,
                                                     file::OpenType type, bool useContext,
                                                     uint64_t lower, uint64_t upper) override {
        std::shared_ptr<file::SharedFile> file = FilesystemImpl::OpenSharedFile(
            root, relativePath, type, useContext, lower, upper);
        if (!syncFailure) return file;
        return std::make_shared<SyncFailingFile>(std::move(file), syncFailure);
    }
    bool DeleteSharedFile(const std::string& root, const std::string& relativePath,
                          bool useContext) override {
        ++deletions;
        return keepDeletedFiles ? false
                                : FilesystemImpl::DeleteSharedFile(root, relativePath, useContext);
    }
    std::shared_ptr<file::Volume> GetVolume(const std::string& path) override;

    std::atomic<VolumeKind> volume{VolumeKind::Internal};
    // When set, every file opened from now on fails its sync with it.
    std::exception_ptr syncFailure;
    std::atomic<bool> keepDeletedFiles{false};
    std::atomic<int> deletions{0};

private:
    class SyncFailingFile : public file::SharedFile {
    public:
        SyncFailingFile(std::shared_ptr<file::SharedFile> file, std::exception_ptr failure)
            : SharedFile(file->GetLowerBound(), file->GetUpperBound(), file->GetContext()),
              file_(std::move(file)),
              failure_(std::move(failure)) {}
        std::size_t Read(uint64_t offset, ReadBuffer& buffer, std::size_t length) override {
            return file_->Read(offset, buffer, length);
        }
        std::size_t Write(uint64_t offset, const void* data, std::size_t length) override {
            return file_->Write(offset, data, length);
        }
        uint64_t Size() override { return file_->Size(); }
        bool Allocate(uint64_t size) override { return file_->Allocate(size); }
        bool AllowExecute() override { return file_->AllowExecute(); }
        bool DenyExecute() override { return file_->DenyExecute(); }
        using SharedFile::CreateMemoryMap;
        std::shared_ptr<file::MemoryMappedData> CreateMemoryMap(uint64_t lower,
                                                                uint64_t upper) override {
            return file_->CreateMemoryMap(lower, upper);
        }
        using SharedFile::Clone;
        std::shared_ptr<SharedFile> Clone(uint64_t lower, uint64_t upper) override {
            return file_->Clone(lower, upper);
        }
        void Flush() override { std::rethrow_exception(failure_); }

    private:
        const std::shared_ptr<file::SharedFile> file_;
        const std::exception_ptr failure_;
    };
};

class TestVolume : public file::Volume {
public:
    TestVolume(std::string mountPoint, DestinationFilesystem::VolumeKind kind)
        : Volume(std::move(mountPoint)), kind_(kind) {}
    std::string GetFilesystemName() const override { return "test"; }
    bool IsUsb() const override {
        if (kind_ == DestinationFilesystem::VolumeKind::Unknown) throw file::InaccessibleException();
        return kind_ == DestinationFilesystem::VolumeKind::Usb;
    }
    bool SupportsSparseFiles() const override { return true; }

private:
    const DestinationFilesystem::VolumeKind kind_;
};

inline std::shared_ptr<file::Volume> DestinationFilesystem::GetVolume(const std::string& path) {
    if (volume == VolumeKind::Missing) throw file::NotFoundException();
    return std::make_shared<TestVolume>(path, volume);
}

// A transfer's work interface without a transfer: parameters, package and file system set by
// the test; records the files reported closed. For running single works directly.
class FakeWorkInterface : public TransferWorkInterface, public WorkflowRetryableErrorCallback {
public:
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
    const TransferParams& ParamsUnsafe() const override { return params_; }
    void SetPreallocate(bool preallocate) override {
        std::lock_guard<std::mutex> lock(mutex_);
        params_.preallocate = preallocate;
    }
    const TransferBehavior& Behavior() const override { return behavior_; }
    std::shared_ptr<const PackageManifest> Package() const override { return package; }
    std::shared_ptr<const NodeListManifest> Nodes() const override { return nullptr; }
    std::shared_ptr<const GeolocationManifest> Geolocation() const override { return nullptr; }
    std::shared_ptr<TransferProgressUpdater> Progress() const override { return nullptr; }
    std::shared_ptr<http::Session> Session() const override { return nullptr; }
    WorkCompleteCallback& OnWorkComplete() override { return completions; }
    WorkCompleteCallback& OnPackageAcquire() override { return completions; }
    WorkCompleteCallback& OnNodeListAcquire() override { return completions; }
    WorkCompleteCallback& OnGeolocation() override { return completions; }
    WorkCompleteCallback& OnInitialize() override { return completions; }
    WorkflowRetryableErrorCallback& OnRetryableError() override { return *this; }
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
    RecordingLogManager log_;
    const TransferBehavior behavior_;
    mutable std::mutex mutex_;
    // Guarded by mutex_ (written).
    TransferParams params_;
    std::vector<std::string> closed_;
};

// The transfer error a work's status names, or None without transfer data.
inline TransferError ErrorOf(const WorkStatus& status) {
    const auto* data = dynamic_cast<const TransferStatusData*>(status.data.get());
    return data ? data->ToTransferError() : TransferError::None;
}

}  // namespace pmx::test
