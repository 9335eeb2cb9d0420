#include "engine/transfer/StandardTransferWorkInterface.h"

#include <algorithm>
#include <utility>

#include "engine/model/TransferStatusImpl.h"
#include "engine/transfer/StandardTransfer.h"
#include "engine/transfer/StandardTransferData.h"
#include "engine/transfer/StandardTransferLink.h"
#include "engine/transfer/TransferClosedFiles.h"
#include "engine/work/WorkManager.h"
#include "file/ChunkBufferPool.h"
#include "file/Filesystem.h"
#include "platform/UniqueLock.h"

namespace pmx {

StandardTransferWorkInterface::StandardTransferWorkInterface(
    std::shared_ptr<StandardTransferLink> link, std::shared_ptr<StandardTransferData> data)
    : link_(std::move(link)),
      data_(std::move(data)),
      chunkBuffers_(file::ChunkBufferPool::Create(
          std::max<uint64_t>(data_->behavior.config.lazyCapacity, 1))),
      workCompleteRoute_(RouteTo(&StandardTransfer::OnWorkComplete)),
      packageAcquireRoute_(RouteTo(&StandardTransfer::OnPackageAcquire)),
      nodeListAcquireRoute_(RouteTo(&StandardTransfer::OnNodeListAcquire)),
      geolocationRoute_(RouteTo(&StandardTransfer::OnGeolocation)),
      initializeRoute_(RouteTo(&StandardTransfer::OnInitialize)) {}

StandardTransferWorkInterface::~StandardTransferWorkInterface() {
    // The last work of this generation is gone. This may run under a work's lock, so the
    // transfer hears of it from the event work manager, never from here.
    std::shared_ptr<StandardTransferLink> link = link_;
    try {
        // The transfer's mutex is the link's; the analysis cannot tell the two apart.
        data_->behavior.eventWorkManager.StartFunctor([link]() PMX_NO_THREAD_SAFETY_ANALYSIS {
            const Lock lock(link->mutex);
            if (link->transfer) link->transfer->OnGenerationReleased(lock);
        });
    } catch (...) {
        // Out of memory: a restore waiting for this generation stays waiting until the next one.
    }
}

TransferParams StandardTransferWorkInterface::ParamsSafe() const {
    const Lock lock(link_->mutex);
    return data_->params;
}

const TransferParams& StandardTransferWorkInterface::ParamsUnsafe() const { return data_->params; }

void StandardTransferWorkInterface::SetPreallocate(bool preallocate) {
    const Lock lock(link_->mutex);
    data_->params.preallocate = preallocate;
}

const TransferBehavior& StandardTransferWorkInterface::Behavior() const { return data_->behavior; }

std::shared_ptr<const PackageManifest> StandardTransferWorkInterface::Package() const {
    return data_->package;
}

std::shared_ptr<const ReleaseDocument> StandardTransferWorkInterface::Release() const {
    return data_->release;
}

std::shared_ptr<const NodeListManifest> StandardTransferWorkInterface::Nodes() const {
    return data_->nodes;
}

std::shared_ptr<const GeolocationManifest> StandardTransferWorkInterface::Geolocation() const {
    return data_->geolocation;
}

std::shared_ptr<TransferProgressUpdater> StandardTransferWorkInterface::Progress() const {
    return data_->status;
}

std::shared_ptr<http::Session> StandardTransferWorkInterface::Session() const {
    const UniqueLock<Mutex> lock(sessionMutex_);
    return data_->session;
}

void StandardTransferWorkInterface::SetSession(std::shared_ptr<http::Session> session) {
    const UniqueLock<Mutex> lock(sessionMutex_);
    data_->session = std::move(session);
}

void StandardTransferWorkInterface::Disconnect() {
    const Lock lock(link_->mutex);
    connected_ = false;
}

StandardTransfer* StandardTransferWorkInterface::Connected() const {
    return connected_ ? link_->transfer : nullptr;
}

void StandardTransferWorkInterface::OnFileClose(const std::string& path) {
    if (!data_->closedFiles->Close(path)) return;
    // Closed after a cancellation with deletion. The caller may hold a work's lock, so the file
    // is deleted on the event work manager. destPath was written before the file works ran.
    file::Filesystem& filesystem = data_->behavior.filesystem;
    try {
        data_->behavior.eventWorkManager.StartFunctor(
            [&filesystem, root = data_->params.destPath, path] {
                try {
                    filesystem.DeleteSharedFile(root, path, true);
                } catch (...) {
                    // A file that cannot be deleted stays; the cancellation happened all the same.
                }
            });
    } catch (...) {
        // Out of memory: the file stays.
    }
}

WorkCompleteCallbackRoute::Function StandardTransferWorkInterface::RouteTo(Handler handler) {
    return [this, handler](const std::shared_ptr<const Work>& work, const WorkStatus& status) {
        Lock lock(link_->mutex);
        if (StandardTransfer* transfer = Connected()) (transfer->*handler)(lock, work, status);
    };
}

// The transfer's mutex is the link's; the analysis cannot tell the two apart.
void StandardTransferWorkInterface::OnWorkflowRetryableError(
    const std::shared_ptr<const Workflow>& workflow, const std::shared_ptr<const Work>& work,
    const WorkStatus& status) PMX_NO_THREAD_SAFETY_ANALYSIS {
    Lock lock(link_->mutex);
    if (StandardTransfer* transfer = Connected()) {
        transfer->OnRetryableError(lock, workflow, work, status);
    }
}

}  // namespace pmx
