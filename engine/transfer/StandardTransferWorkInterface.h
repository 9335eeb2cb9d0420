#pragma once

#include <memory>
#include <string>

#include "engine/transfer/StandardTransferLink.h"
#include "engine/transfer/TransferWorkInterface.h"
#include "engine/work/WorkCompleteCallbackRoute.h"
#include "engine/work/WorkflowRetryableErrorCallback.h"
#include "platform/Mutex.h"
#include "platform/ThreadSafety.h"

namespace pmx {

class StandardTransfer;
class StandardTransferData;

// The work interface of one generation of a StandardTransfer. Forwards every report to the
// transfer's handler under the transfer's lock, unless it has been disconnected (the transfer
// reset or was destroyed): reports of an abandoned workflow are then dropped.
//
// Ownership: holds its generation's data and the transfer's link (mutex and transfer pointer)
// strongly, never the transfer itself, so it may outlive the transfer. When it goes, it asks the
// event work manager to tell the transfer that the generation's works are gone: the behavior's
// event work manager must therefore outlive every work of the transfer, as the service's does.
//
// Thread-safety: reports arrive on pool threads and take the transfer's mutex (the link's), then
// check `connected` and the transfer pointer before touching the transfer. OnFileClose takes only
// the closed-files leaf lock; Session and SetSession only the session mutex.
class StandardTransferWorkInterface : public TransferWorkInterface,
                                      public WorkflowRetryableErrorCallback {
public:
    StandardTransferWorkInterface(std::shared_ptr<StandardTransferLink> link,
                                  std::shared_ptr<StandardTransferData> data);
    ~StandardTransferWorkInterface() override;
    StandardTransferWorkInterface(const StandardTransferWorkInterface&) = delete;
    StandardTransferWorkInterface& operator=(const StandardTransferWorkInterface&) = delete;

    TransferParams ParamsSafe() const override;
    const TransferParams& ParamsUnsafe() const override;
    void SetPreallocate(bool preallocate) override;
    const TransferBehavior& Behavior() const override;
    std::shared_ptr<const PackageManifest> Package() const override;
    std::shared_ptr<const ReleaseDocument> Release() const override;
    std::shared_ptr<const NodeListManifest> Nodes() const override;
    std::shared_ptr<const GeolocationManifest> Geolocation() const override;
    std::shared_ptr<TransferProgressUpdater> Progress() const override;
    std::shared_ptr<http::Session> Session() const override;
    std::shared_ptr<file::ChunkBufferPool> ChunkBuffers() const override { return chunkBuffers_; }

    WorkCompleteCallback& OnWorkComplete() override { return workCompleteRoute_; }
    WorkCompleteCallback& OnPackageAcquire() override { return packageAcquireRoute_; }
    WorkCompleteCallback& OnNodeListAcquire() override { return nodeListAcquireRoute_; }
    WorkCompleteCallback& OnGeolocation() override { return geolocationRoute_; }
    WorkCompleteCallback& OnInitialize() override { return initializeRoute_; }
    WorkflowRetryableErrorCallback& OnRetryableError() override { return *this; }
    // Recorded (or deleted after a cancellation with deletion) even when disconnected: the files
    // an old generation closes are the package's files all the same.
    void OnFileClose(const std::string& path) override;

    void OnWorkflowRetryableError(const std::shared_ptr<const Workflow>& workflow,
                                  const std::shared_ptr<const Work>& work,
                                  const WorkStatus& status) override;

    // Takes the transfer's mutex and clears `connected`: every later report is dropped.
    void Disconnect();
    void SetSession(std::shared_ptr<http::Session> session);
    const std::shared_ptr<StandardTransferData>& Data() const { return data_; }

private:
    using Lock = TransferLock;

    // The transfer to report to, or null when disconnected or gone.
    StandardTransfer* Connected() const PMX_REQUIRES(link_->mutex);
    using Handler = void (StandardTransfer::*)(Lock&, const std::shared_ptr<const Work>&,
                                               const WorkStatus&);
    // A route that hands a report to `handler` under the transfer's mutex while connected.
    WorkCompleteCallbackRoute::Function RouteTo(Handler handler);

    // Constant after construction.
    const std::shared_ptr<StandardTransferLink> link_;
    const std::shared_ptr<StandardTransferData> data_;
    // Per generation, so a restored workflow never waits for buffers an old one still holds.
    const std::shared_ptr<file::ChunkBufferPool> chunkBuffers_;

    // Guards the data's session.
    mutable Mutex sessionMutex_;
    bool connected_ PMX_GUARDED_BY(link_->mutex) = true;

    WorkCompleteCallbackRoute workCompleteRoute_;
    WorkCompleteCallbackRoute packageAcquireRoute_;
    WorkCompleteCallbackRoute nodeListAcquireRoute_;
    WorkCompleteCallbackRoute geolocationRoute_;
    WorkCompleteCallbackRoute initializeRoute_;
};

}  // namespace pmx
