/*
 * Drives one package transfer through initializing, transferring, pausing, suspending and ending
 * by starting, interrupting and replacing a workflow. Public operations take the transfer's mutex
 * and run a locked form; works report back through handlers that check state and payload before
 * storing results in data_. Paths that announce something draw an event number under the lock,
 * release it and then publish, so members must not be touched after an "AndLock" call. Suspend
 * swaps in a new generation of data and interface, and Restore starts its workflow once the old
 * interface is gone.
 */
#include "engine/transfer/StandardTransfer.h"

#include <filesystem>
#include <optional>
#include <sstream>
#include <utility>
#include <vector>

#include <boost/property_tree/ptree.hpp>

#include "engine/manifest/NodeListManifest.h"
#include "engine/manifest/NodeManifest.h"
#include "engine/manifest/PackageManifest.h"
#include "engine/model/TransferStatusImpl.h"
#include "engine/optimizer/TransferOptimizer.h"
#include "engine/transfer/CanTransferToEvent.h"
#include "engine/transfer/GeolocationStatusData.h"
#include "engine/transfer/IsSubsetEvent.h"
#include "engine/transfer/IsSupersetEvent.h"
#include "engine/transfer/NodeListStatusData.h"
#include "engine/transfer/PackageFolder.h"
#include "engine/transfer/PackageStatusData.h"
#include "engine/transfer/StandardTransferData.h"
#include "engine/transfer/StandardTransferWorkInterface.h"
#include "engine/transfer/TransferCancelEvent.h"
#include "engine/transfer/TransferClosedFiles.h"
#include "engine/transfer/TransferCompleteEvent.h"
#include "engine/transfer/TransferErrorData.h"
#include "engine/transfer/TransferEventSequence.h"
#include "engine/transfer/TransferFatalErrorEvent.h"
#include "engine/transfer/TransferInitializeCompleteEvent.h"
#include "engine/transfer/TransferInitializeEvent.h"
#include "engine/transfer/TransferPauseEvent.h"
#include "engine/transfer/TransferPeriodicEvent.h"
#include "engine/transfer/TransferRestoreEvent.h"
#include "engine/transfer/TransferResumeEvent.h"
#include "engine/transfer/TransferRetryEvent.h"
#include "engine/transfer/TransferRetryableErrorEvent.h"
#include "engine/transfer/TransferStartEvent.h"
#include "engine/transfer/TransferSuspendEvent.h"
#include "engine/transfer/TransferWorkflowFactory.h"
#include "engine/work/Work.h"
#include "engine/work/WorkManager.h"
#include "engine/work/Workflow.h"
#include "file/Filesystem.h"
#include "http/SessionFactory.h"
#include "platform/Json.h"
#include "platform/UniqueLock.h"

namespace pmx {
namespace {

// Pausing during initialization has a state of its own, yet works already under way may still
// report, so handlers accept both.
bool IsInitializing(TransferState state) {
    return state == TransferState::Initializing || state == TransferState::InitializingPaused;
}

// Drops the last references to a released workflow, and to the interface it reports through,
// on the event work manager: never under the transfer's mutex.
void DropOnEventManager(WorkManager& manager, std::shared_ptr<Workflow> workflow,
                        std::shared_ptr<StandardTransferWorkInterface> workInterface) {
    // Both pointers are moved into the functor, so this call keeps no reference that could make
    // the caller's thread the last owner.
    manager.StartFunctor(
        [workflow = std::move(workflow), workInterface = std::move(workInterface)]() mutable {
            // Captures are const unless the lambda is mutable. The workflow goes before the
            // interface it reports through.
            workflow.reset();
            workInterface.reset();
        });
}

}  // namespace

// Sets the link, then the data and interface, then the workflow, because the factory is handed the
// interface that Reset creates. The workflow exists from here on but is not started. A restored
// record begins as Completed or Suspended, so Initialize refuses it, and a suspended one continues
// through Restore.
StandardTransfer::StandardTransfer(const TransferParams& params, const TransferBehavior& behavior,
                                   TransferWorkflowFactory& factory)
    : link_(std::make_shared<StandardTransferLink>()),
      factory_(factory),
      events_(std::make_shared<TransferEventSequence>()) {
    const TransferLock lock(TransferMutex());
    link_->transfer = this;
    Reset(params, behavior);
    CreateWorkflow();
    if (params.restored) {
        SetState(params.completed ? TransferState::Completed : TransferState::Suspended);
        if (params.completed) data_->status->Status().runPath = params.runPath;
    }
}

// DetachFromWorks takes and drops the mutex itself, so it has to return before the lock below is
// taken. The workflow is then interrupted and handed to the event work manager, where its last
// references may go after this object has ended.
StandardTransfer::~StandardTransfer() {
    DetachFromWorks();
    const TransferLock lock(TransferMutex());
    if (workflow_) {
        workflow_->Interrupt();
        ReleaseWorkflow();
    }
}

void StandardTransfer::DetachFromWorks() {
    const TransferLock lock(TransferMutex());
    // The link is shared with the interface of each generation, so this one write also reaches
    // works that outlived a Suspend; they find null instead of a pointer to a destroyed transfer.
    // Disconnect below acts on the current interface alone.
    link_->transfer = nullptr;
    workInterface_->Disconnect();
}

// Public operations: take the lock, run the locked form.

TransferStatus StandardTransfer::Initialize() {
    TransferLock lock(TransferMutex());
    return Initialize(lock);
}

TransferStatus StandardTransfer::Start(const std::string& destPath) {
    TransferLock lock(TransferMutex());
    return Start(lock, destPath);
}

TransferStatus StandardTransfer::Cancel(bool deleteFiles) {
    TransferLock lock(TransferMutex());
    return Cancel(lock, deleteFiles);
}

TransferStatus StandardTransfer::Pause() {
    TransferLock lock(TransferMutex());
    return Pause(lock);
}

TransferStatus StandardTransfer::Resume() {
    TransferLock lock(TransferMutex());
    return Resume(lock);
}

TransferStatus StandardTransfer::Retry() {
    TransferLock lock(TransferMutex());
    return Retry(lock);
}

TransferStatus StandardTransfer::Suspend() {
    TransferLock lock(TransferMutex());
    return Suspend(lock);
}

TransferStatus StandardTransfer::Restore() {
    TransferLock lock(TransferMutex());
    return Restore(lock);
}

TransferStatus StandardTransfer::GetStatus() const {
    TransferLock lock(TransferMutex());
    // The interval is scaled by 1000 to compare with milliseconds. With an interval of 60, a call
    // at 60000 active ms just returns the status, while one at 60001 also publishes a periodic
    // event.
    const uint64_t intervalMs = data_->behavior.config.periodicEventInterval * 1000;
    if (data_->status->ActiveMsSinceReport() <= intervalMs) return GetStatus(lock);
    return ResolveEventAndLock(
        lock, std::make_unique<TransferPeriodicEvent>(lock, workInterface_, *data_->status));
}

// Gives the interface of the current generation. Suspend replaces it, so a caller that keeps the
// pointer may end up with a disconnected one.
std::shared_ptr<TransferWorkInterface> StandardTransfer::WorkInterface() {
    const TransferLock lock(TransferMutex());
    return workInterface_;
}

// Folder questions.

std::optional<PackageFolder> StandardTransfer::QueryFolder(TransferLock& lock, bool whenEnded,
                                                           const std::string& destPath) const {
    // The result tells who holds the lock: a folder means it was released so that file access does
    // not block the transfer, nullopt means it is still held. After a folder, callers must lock
    // again before reading members.
    const TransferState state = State();
    const bool allowed =
        state == TransferState::Initialized ||
        (whenEnded && (state == TransferState::Completed || state == TransferState::Canceled));
    if (!allowed || !data_->package) return std::nullopt;
    PackageFolder folder(data_->behavior.filesystem, data_->package, destPath);
    lock.UncheckedUnlock();
    return folder;
}

bool StandardTransfer::CanTransferTo(const std::string& destPath) const {
    TransferLock lock(TransferMutex());
    // Read before QueryFolder, which gives up the lock on success.
    const uint64_t transferSize = data_->status->Status().totalBytes;
    const std::optional<PackageFolder> folder = QueryFolder(lock, false, destPath);
    if (!folder) return false;
    const uint64_t available = folder->AvailableSpace();
    const uint64_t allocated = folder->AllocatedSpace();
    // Space already allocated in the folder counts towards the need. For a transfer of 100 with 40
    // available, 60 allocated is enough and 59 is not. The first test also keeps the unsigned
    // subtraction from wrapping when more is available than needed.
    const bool result = transferSize <= available || allocated >= transferSize - available;
    // Building the event needs the lock and reads workInterface_, so the mutex is taken back
    // first.
    lock.UncheckedLock();
    PublishEventAndLock(lock,
                        std::make_unique<CanTransferToEvent>(lock, workInterface_, result, destPath,
                                                             allocated, available, transferSize));
    return result;
}

// The copy runs with the lock released, as QueryFolder leaves it, and no event is published. False
// covers both a transfer that is not in the right state and a copy that answered false.
bool StandardTransfer::CopyFromSource(const std::string& sourcePath,
                                      const std::string& destPath) const {
    TransferLock lock(TransferMutex());
    const std::optional<PackageFolder> folder = QueryFolder(lock, false, destPath);
    return folder && folder->CopyMissingFrom(sourcePath);
}

bool StandardTransfer::IsSubset(const std::string& destPath, bool confirmSize) const {
    TransferLock lock(TransferMutex());
    const std::optional<PackageFolder> folder = QueryFolder(lock, true, destPath);
    if (!folder) return false;
    const PackageFolder::Answer answer = folder->HoldsPackage(confirmSize);
    lock.UncheckedLock();
    // A negative answer is reported in two forms: with the actual size when the answer carries
    // one, otherwise with the confirmSize flag and the failure.
    std::unique_ptr<const TransferEvent> event;
    if (answer.yes) {
        event = std::make_unique<IsSubsetEvent>(lock, workInterface_, destPath, confirmSize);
    } else if (answer.hasActualSize) {
        event = std::make_unique<IsSubsetEvent>(lock, workInterface_, destPath, answer.failure,
                                                answer.actualSize);
    } else {
        event = std::make_unique<IsSubsetEvent>(lock, workInterface_, destPath, confirmSize,
                                                answer.failure);
    }
    PublishEventAndLock(lock, std::move(event));
    return answer.yes;
}

// Follows the same course as IsSubset: unlock, inspect, relock, publish. Its negative answer has
// one form, since no size is reported here.
bool StandardTransfer::IsSuperset(const std::string& destPath, bool ignoreHidden) const {
    TransferLock lock(TransferMutex());
    const std::optional<PackageFolder> folder = QueryFolder(lock, true, destPath);
    if (!folder) return false;
    const PackageFolder::Answer answer = folder->HoldsOnlyPackage(ignoreHidden);
    lock.UncheckedLock();
    std::unique_ptr<const TransferEvent> event;
    if (answer.yes) {
        event = std::make_unique<IsSupersetEvent>(lock, workInterface_, destPath, ignoreHidden);
    } else {
        event = std::make_unique<IsSupersetEvent>(lock, workInterface_, destPath, ignoreHidden,
                                                  answer.failure);
    }
    PublishEventAndLock(lock, std::move(event));
    return answer.yes;
}

std::string StandardTransfer::GetNodeStatistics() const {
    TransferLock lock(TransferMutex());
    // The copied pointer keeps the node list alive after the unlock, even if Suspend replaces
    // data_ in the meantime, so the loop can walk it without blocking the transfer.
    const std::shared_ptr<const NodeListManifest> nodes = data_->nodes;
    TransferOptimizer& optimizer = data_->behavior.optimizer;
    lock.unlock();
    if (!nodes || nodes->Nodes().empty()) return "[]";
    try {
        boost::property_tree::ptree array;
        for (const auto& node : nodes->Nodes()) {
            boost::property_tree::ptree element;
            node->WrapStats(optimizer.GetStats(node))->Write(element);
            // A property tree has no array type; children with empty keys stand for array
            // elements. A tree without children carries no such mark, hence the literal "[]" above
            // when there are no nodes.
            array.push_back({"", element});
        }
        std::ostringstream out;
        Json::WritePtree(out, array);
        return out.str();
    } catch (...) {
        // Statistics are advisory; a node that cannot describe itself leaves nothing to show.
        return "[]";
    }
}

// Locked forms.

TransferStatus StandardTransfer::GetStatus(const TransferLock& /*lock*/) const {
    return data_->status->ToTransferStatus();
}

TransferStatus StandardTransfer::Initialize(TransferLock& lock) {
    // The call to Start stands last, so the workflow is started only when the other tests pass.
    // startPending_ bars the way while a restored transfer waits for its previous generation;
    // starting here would let both run at once.
    if (State() != TransferState::Initializing || Error() != TransferError::None || !workflow_ ||
        startPending_ || !workflow_->Start()) {
        return GetStatus(lock);
    }
    return ResolveEventAndLock(lock,
                               std::make_unique<TransferInitializeEvent>(lock, workInterface_));
}

TransferStatus StandardTransfer::Start(TransferLock& lock, const std::string& destPath) {
    // Requires Initialized, the state in which OnInitialize left the workflow interrupted. A
    // refusal returns the current status with no change and no event.
    if (!IsDestPathUnambiguouslySpecified(destPath) || State() != TransferState::Initialized ||
        Error() != TransferError::None || !workflow_) {
        return GetStatus(lock);
    }
    // An Uninitialized argument keeps the path from params; the check above has ruled out that
    // both are unset.
    const bool keepOwn = destPath == TransferStatus::Uninitialized;
    const std::string dest = keepOwn ? data_->params.destPath : destPath;
    // A relative path would resolve against whatever the process's working folder is.
    if (!std::filesystem::path(dest).is_absolute()) return GetStatus(lock);
    data_->params.destPath = dest;
    SetState(TransferState::Transferring);
    // Resume and not Start, because this workflow has already run through initialization.
    workflow_->Resume();
    return ResolveEventAndLock(lock, std::make_unique<TransferStartEvent>(lock, workInterface_));
}

TransferStatus StandardTransfer::Pause(TransferLock& lock) {
    const TransferState state = State();
    // Interrupt is tried last, so if it refuses, the state stays as it was. A transfer that is
    // already paused fails the state test, and a second Pause publishes nothing.
    if ((state != TransferState::Transferring && state != TransferState::Initializing) ||
        !workflow_ || !workflow_->Interrupt()) {
        return GetStatus(lock);
    }
    // Two paused states are kept so that Resume knows which phase to go back to.
    SetState(state == TransferState::Initializing ? TransferState::InitializingPaused
                                                  : TransferState::TransferringPaused);
    return ResolveEventAndLock(lock, std::make_unique<TransferPauseEvent>(lock, workInterface_));
}

TransferStatus StandardTransfer::Resume(TransferLock& lock) {
    const TransferState state = State();
    if ((state != TransferState::TransferringPaused &&
         state != TransferState::InitializingPaused) ||
        !workflow_ || !workflow_->Resume()) {
        return GetStatus(lock);
    }
    // InitializingPaused maps back to Initializing and TransferringPaused to Transferring. If the
    // workflow refused to resume, the transfer is still paused and this line is not reached.
    SetState(state == TransferState::InitializingPaused ? TransferState::Initializing
                                                        : TransferState::Transferring);
    return ResolveEventAndLock(lock, std::make_unique<TransferResumeEvent>(lock, workInterface_));
}

TransferStatus StandardTransfer::Retry(TransferLock& lock) {
    TransferStatus& status = data_->status->Status();
    if (status.error == TransferError::None || !status.retryable) return GetStatus(lock);
    // The session is replaced before the workflow retries, so that works asking the interface for
    // one do not go on with the one that failed. It stays replaced even if the retry is then
    // refused.
    if (status.error == TransferError::NetworkError) {
        workInterface_->SetSession(data_->behavior.sessionFactory.Create());
    }
    if (!workflow_ || !workflow_->Retry()) return GetStatus(lock);
    // Cleared once the workflow has agreed to retry. OnRetryableError drops reports while an error
    // is set, so leaving it in place would hide the next failure.
    status.error = TransferError::None;
    status.errorMessage.clear();
    status.retryable = false;
    return ResolveEventAndLock(lock, std::make_unique<TransferRetryEvent>(lock, workInterface_));
}

// Ends the current generation and leaves a new one in Suspended, with its params marked as
// restored. No workflow exists after that until Restore makes one.
TransferStatus StandardTransfer::Suspend(TransferLock& lock) {
    const TransferState state = State();
    if (!data_->params.restored && (IsInitializing(state) || state == TransferState::Initialized)) {
        // Never started and not from a record: there is nothing to resume later.
        return Cancel(lock, false);
    }
    if (state == TransferState::Unknown || state == TransferState::Suspended ||
        state == TransferState::Canceled) {
        return GetStatus(lock);
    }
    // While the transfer is unfinished, a pending retryable error does not prevent suspending,
    // because IsFatal is false for it. A completed transfer is refused with any error.
    if (state == TransferState::Completed ? Error() != TransferError::None : IsFatal()) {
        return GetStatus(lock);
    }
    // Both are saved before Reset swaps them out: the interface to observe when the old generation
    // is gone, the status for the suspend event.
    const std::shared_ptr<StandardTransferWorkInterface> oldInterface = workInterface_;
    const std::shared_ptr<TransferStatusImpl> oldStatus = data_->status;
    TransferParams params = data_->params;
    params.restored = true;
    Reset(params, data_->behavior);
    SetState(TransferState::Suspended);
    // A weak reference that expires when the last owner lets go. That can be well after this call,
    // since the workflow and its interface are dropped on the event work manager.
    previousInterface_ = oldInterface;
    startPending_ = false;
    // Reset has passed on the old generation's record, so this call reaches the record that its
    // works share.
    data_->closedFiles->KeepOnClose();
    if (workflow_) {
        workflow_->Interrupt();
        ReleaseWorkflow();
    }
    // A transfer that had completed becomes Suspended without a suspend event.
    if (state == TransferState::Completed) return GetStatus(lock);
    // The old generation's record, so that its bytes and time are reported once.
    return ResolveEventAndLock(
        lock, std::make_unique<TransferSuspendEvent>(lock, oldInterface, oldStatus));
}

TransferStatus StandardTransfer::Restore(TransferLock& lock) {
    if (State() != TransferState::Suspended || Error() != TransferError::None) {
        return GetStatus(lock);
    }
    // Does nothing for a transfer built from a saved record, whose constructor already made the
    // workflow. After a Suspend it builds one around the new interface.
    CreateWorkflow();
    SetState(TransferState::Initializing);
    // Two generations must never open and write the same files at once.
    if (previousInterface_.expired()) {
        // A transfer not suspended since its construction has an empty weak pointer, which counts
        // as expired, so it starts at once.
        StartWorkflow();
    } else {
        // OnGenerationReleased performs the start later. Until then the state reads Initializing
        // although the new workflow has not been started.
        startPending_ = true;
    }
    return ResolveEventAndLock(lock, std::make_unique<TransferRestoreEvent>(lock, workInterface_));
}

TransferStatus StandardTransfer::Cancel(TransferLock& lock, bool deleteFiles) {
    // Runs ahead of the state check, so a cancel that is refused below, for instance on a
    // completed transfer, still queues the deletion.
    if (deleteFiles) DeleteClosedFiles();
    // A suspended transfer may be abandoned too; only ended or fatal transfers refuse.
    const TransferState state = State();
    if (state == TransferState::Unknown || state == TransferState::Completed ||
        state == TransferState::Canceled || IsFatal()) {
        return GetStatus(lock);
    }
    SetState(TransferState::Canceled);
    // Withdraws a start that Restore may have deferred.
    startPending_ = false;
    if (workflow_) {
        workflow_->Interrupt();
        ReleaseWorkflow();
    }
    return ResolveEventAndLock(
        lock, std::make_unique<TransferCancelEvent>(lock, workInterface_, data_->status));
}

// Handlers.

bool StandardTransfer::AcceptsReport(const WorkStatus& status) const {
    // Other reports are dropped without an error: works of a canceled transfer can still finish,
    // and unsuccessful results are dealt with in OnWorkComplete and OnRetryableError.
    return !IsTerminal() && !IsFatal() && status.result == WorkResult::Success;
}

bool StandardTransfer::AcquireGuard(TransferLock& lock, const std::string& handler,
                                    bool hasManifest, const std::string& dataName) {
    // When this returns false for either test, the transfer has been killed and the lock given up,
    // so the handler must return without touching members.
    if (!IsInitializing(State())) {
        KillTransferAndLock(lock,
                            "Transfer::" + handler + " called but transfer is not initializing",
                            TransferError::UnknownError);
        return false;
    }
    if (!hasManifest) {
        KillTransferAndLock(lock, "Transfer::" + handler + " called but data is not " + dataName,
                            TransferError::UnknownError);
        return false;
    }
    return true;
}

void StandardTransfer::OnPackageAcquire(TransferLock& lock, const std::shared_ptr<const Work>&,
                                        const WorkStatus& status) {
    if (!AcceptsReport(status)) return;
    // The cast has to be dynamic because PackageStatusData derives virtually from WorkStatusData.
    // Missing data or another payload type gives null, which the guard turns into a fatal error.
    const auto* payload = dynamic_cast<const PackageStatusData*>(status.data.get());
    if (!AcquireGuard(lock, "OnPackageAcquire", payload && payload->package,
                      "PackageStatusData or package is null")) {
        return;
    }
    const std::shared_ptr<const PackageManifest>& package = payload->package;
    // Ids are compared before anything is stored, so a package for another partner or id does not
    // reach data_.
    if (package->PartnerId() != data_->params.partnerId ||
        package->Id() != data_->params.packageId) {
        KillTransferAndLock(lock,
                            "Transfer::OnPackageAcquire called but package does not match ids",
                            TransferError::DataError);
        return;
    }
    data_->package = package;
    data_->release = payload->release;
    // Suspend copies params into the next generation, which thereby keeps the version learned
    // here.
    data_->params.versionId = package->VersionId();
}

void StandardTransfer::OnNodeListAcquire(TransferLock& lock, const std::shared_ptr<const Work>&,
                                         const WorkStatus& status) {
    if (!AcceptsReport(status)) return;
    const auto* payload = dynamic_cast<const NodeListStatusData*>(status.data.get());
    if (!AcquireGuard(lock, "OnNodeListAcquire", payload && payload->nodeList,
                      "NodeListStatusData or nodelist is null")) {
        return;
    }
    // OnInitialize insists on this list, and GetNodeStatistics copies the pointer under the lock.
    data_->nodes = payload->nodeList;
}

void StandardTransfer::OnGeolocation(TransferLock& lock, const std::shared_ptr<const Work>&,
                                     const WorkStatus& status) {
    if (!AcceptsReport(status)) return;
    const auto* payload = dynamic_cast<const GeolocationStatusData*>(status.data.get());
    if (!AcquireGuard(lock, "OnGeolocation", payload && payload->geolocation,
                      "GeolocationStatusData or geolocation is null")) {
        return;
    }
    // The guard catches a report without a geolocation; OnInitialize catches the case where no
    // report came at all.
    data_->geolocation = payload->geolocation;
}

void StandardTransfer::OnInitialize(TransferLock& lock, const std::shared_ptr<const Work>&,
                                    const WorkStatus& status) {
    if (!AcceptsReport(status)) return;
    // The first test that fails names the fault, so a wrong state is reported ahead of missing
    // data. Package, node list and geolocation must all have been stored before this report
    // arrives.
    const char* missing = nullptr;
    if (!IsInitializing(State())) {
        missing = "Transfer::OnInitialize called but transfer is not initializing";
    } else if (!data_->package) {
        missing = "Transfer::OnInitialize called but package is missing";
    } else if (!data_->nodes) {
        missing = "Transfer::OnInitialize called but nodelist is missing";
    } else if (!data_->geolocation) {
        missing = "Transfer::OnInitialize called but geolocation is missing";
    }
    if (missing) {
        KillTransferAndLock(lock, missing, TransferError::UnknownError);
        return;
    }
    SetState(TransferState::Initialized);
    // Dereferences the package, which the tests above have shown to be present.
    data_->status->Initialize(*data_->package);
    // The workflow waits for Start.
    if (workflow_) workflow_->Interrupt();
    ResolveEventAndLock(lock,
                        std::make_unique<TransferInitializeCompleteEvent>(lock, workInterface_));
}

void StandardTransfer::OnWorkComplete(TransferLock& lock, const std::shared_ptr<const Work>&,
                                      const WorkStatus& status) {
    if (IsTerminal() || IsFatal()) return;
    switch (status.result) {
        // Neither result ends the transfer: a pause interrupts the workflow too, and retryable
        // errors are recorded by OnRetryableError.
        case WorkResult::Interrupted:
        case WorkResult::RetryableError:
            return;
        case WorkResult::Success:
            if (!IsProgressComplete(lock)) {
                KillTransferAndLock(lock,
                                    "Transfer::OnWorkComplete called with Success result but "
                                    "progress is not complete",
                                    TransferError::UnknownError);
                return;
            }
            // Set before the status is taken for the event, and while the lock is held, so later
            // reports find a terminal state and are dropped.
            SetState(TransferState::Completed);
            if (workflow_) {
                workflow_->Interrupt();
                ReleaseWorkflow();
            }
            // Called with the lock still held and ahead of the completion event; the lock is gone
            // once that event has been published.
            OnCompleted(lock);
            ResolveEventAndLock(
                lock, std::make_unique<TransferCompleteEvent>(lock, workInterface_, data_->status));
            return;
        case WorkResult::Failure:
        case WorkResult::FatalError:
            break;
    }
    // Failure and FatalError are treated alike from here on. The shared form of the cast is used
    // because the payload is passed on to the event.
    const auto payload = std::dynamic_pointer_cast<const TransferStatusData>(status.data);
    if (!payload) {
        KillTransferAndLock(
            lock,
            "Transfer::OnWorkComplete called with error result but data is not TransferStatusData",
            TransferError::UnknownError);
        return;
    }
    // Recording None would leave IsFatal false, and the transfer would look healthy with its
    // workflow released.
    if (payload->ToTransferError() == TransferError::None) {
        KillTransferAndLock(
            lock,
            "Transfer::OnWorkComplete called with error result but data->ToTransferError() is None",
            TransferError::UnknownError);
        return;
    }
    // EndTransfer keeps the lock, so the event can still be built afterwards from the final
    // status.
    EndTransfer(payload->ToTransferError(), payload->Explain());
    ResolveEventAndLock(lock, std::make_unique<TransferFatalErrorEvent>(lock, workInterface_,
                                                                        data_->status, payload));
}

void StandardTransfer::OnRetryableError(TransferLock& lock,
                                        const std::shared_ptr<const Workflow>& workflow,
                                        const std::shared_ptr<const Work>&,
                                        const WorkStatus& status) {
    // A second retryable report while one is pending is dropped.
    if (IsTerminal() || Error() != TransferError::None) return;
    // Order matters in this chain: the payload is asked for its error only after it is known to
    // exist, and a report from a foreign workflow is recognized before its status is judged.
    const char* fault = nullptr;
    const auto payload = std::dynamic_pointer_cast<const TransferStatusData>(status.data);
    if (workflow != workflow_) {
        fault = "Transfer::OnWorkflowRetryableError called on wrong workflow";
    } else if (status.result != WorkResult::RetryableError || status.retry) {
        fault = "Transfer::OnWorkflowRetryableError called with incorrect status";
    } else if (!payload) {
        fault = "Transfer::OnWorkflowRetryableError called with invalid data";
    } else if (payload->ToTransferError() == TransferError::None) {
        fault = "Transfer::OnWorkflowRetryableError called with TransferError::None";
    }
    if (fault) {
        KillTransferAndLock(lock, fault, TransferError::UnknownError);
        return;
    }
    // The state and the workflow stay as they are, so Retry can pick up from here. With retryable
    // set, IsFatal remains false despite the error.
    TransferStatus& record = data_->status->Status();
    record.error = payload->ToTransferError();
    record.errorMessage = payload->Explain();
    record.retryable = true;
    ResolveEventAndLock(lock, std::make_unique<TransferRetryableErrorEvent>(
                                  lock, workInterface_, data_->status, payload));
}

void StandardTransfer::OnGenerationReleased(const TransferLock& /*lock*/) {
    // Continues only if Restore deferred a start and no owner of the old interface is left;
    // otherwise a later call has to do it.
    if (!startPending_ || !previousInterface_.expired()) return;
    startPending_ = false;
    // The transfer may have moved on while it waited, for example by being canceled, so workflow
    // and state are checked again.
    if (workflow_ && State() == TransferState::Initializing) StartWorkflow();
}

// Helpers.

void StandardTransfer::Reset(const TransferParams& params, const TransferBehavior& behavior) {
    // Stays null on the constructor's call, when there is no interface yet. After that the same
    // record passes from one generation to the next, so Cancel can still reach files noted by an
    // earlier one.
    std::shared_ptr<TransferClosedFiles> closedFiles;
    if (workInterface_) {
        workInterface_->Disconnect();
        closedFiles = data_->closedFiles;
    }
    // Suspend passes a behavior that lives inside the old data_. It remains valid because the new
    // object is fully built before the assignment lets the old one go.
    data_ = std::make_shared<StandardTransferData>(params, behavior, std::move(closedFiles));
    workInterface_ = std::make_shared<StandardTransferWorkInterface>(link_, data_);
}

void StandardTransfer::CreateWorkflow() {
    if (workflow_) return;
    workflow_ = factory_.CreateWorkflow(workInterface_);
    // Kept apart from workInterface_, which Suspend replaces before it releases the workflow.
    // ReleaseWorkflow needs the interface this workflow was built on.
    workflowInterface_ = workInterface_;
    workflow_->AddRetryableErrorCallback(workInterface_->OnRetryableError());
}

void StandardTransfer::StartWorkflow() {
    // The result is not checked: a workflow started once stays started.
    workflow_->Start();
}

// Expects the lock to be held and workflow_ to be set; callers interrupt it first. Afterwards the
// null workflow_ makes Start, Pause, Resume and Retry refuse.
void StandardTransfer::ReleaseWorkflow() {
    DropOnEventManager(data_->behavior.eventWorkManager, std::move(workflow_),
                       std::move(workflowInterface_));
    workflow_.reset();
    workflowInterface_.reset();
    runningHold_.reset();
}

std::shared_ptr<const void> StandardTransfer::ExchangeRunningHold(
    const TransferLock& /*lock*/, std::shared_ptr<const void> hold) {
    // The former hold is returned instead of being dropped here, so the caller decides when its
    // release takes place.
    std::swap(runningHold_, hold);
    return hold;
}

void StandardTransfer::FailAndLock(TransferLock& lock, TransferError error,
                                   const std::string& description) {
    KillTransferAndLock(lock, description, error);
}

TransferStatus StandardTransfer::ResolveEventAndLock(
    TransferLock& lock, std::unique_ptr<const TransferEvent> event) const {
    // Taken before publishing, which gives up the lock; from then on another thread may change the
    // transfer.
    const TransferStatus status = GetStatus(lock);
    PublishEventAndLock(lock, std::move(event));
    return status;
}

void StandardTransfer::PublishEventAndLock(TransferLock& lock,
                                           std::unique_ptr<const TransferEvent> event) const {
    // Drawing the number under the lock makes numbers follow the order of state changes, even if
    // two threads reach Publish the other way round. The local pointer keeps the sequence alive if
    // this transfer is destroyed after the unlock.
    const uint64_t number = events_->Next();
    const std::shared_ptr<TransferEventSequence> events = events_;
    lock.UncheckedUnlock();
    events->Publish(number, std::move(event));
}

void StandardTransfer::KillTransferAndLock(TransferLock& lock, const std::string& message,
                                           TransferError error) {
    // The error fields alone mark the transfer as fatal; the state is left as it was. What is
    // needed after the unlock is first gathered in locals.
    TransferStatus& record = data_->status->Status();
    record.error = error;
    record.errorMessage = message;
    record.retryable = false;
    const std::shared_ptr<TransferErrorData> errorData = TransferErrorData::Create(error, message);
    auto event =
        std::make_unique<TransferFatalErrorEvent>(lock, workInterface_, data_->status, errorData);
    const uint64_t number = events_->Next();
    const std::shared_ptr<TransferEventSequence> events = events_;
    // Taken out of the members while locked, so calls that get the mutex next find no workflow,
    // and the kill can run without the lock.
    std::shared_ptr<Workflow> workflow = std::move(workflow_);
    std::shared_ptr<StandardTransferWorkInterface> workflowInterface =
        std::move(workflowInterface_);
    workflow_.reset();
    workflowInterface_.reset();
    // Let go once the lock is released, with the workflow.
    const std::shared_ptr<const void> hold = std::move(runningHold_);
    runningHold_.reset();
    WorkManager& eventManager = data_->behavior.eventWorkManager;
    lock.UncheckedUnlock();
    if (workflow) {
        // Runs unlocked because the workflow may report back through handlers that need the mutex.
        // Such reports find the error already set and are dropped.
        workflow->Kill(WorkStatus(WorkResult::FatalError, errorData));
        DropOnEventManager(eventManager, std::move(workflow), std::move(workflowInterface));
    }
    events->Publish(number, std::move(event));
}

// Records a fatal error and stops the workflow without giving up the lock. The error must not be
// None, and the caller still has to publish the event.
void StandardTransfer::EndTransfer(TransferError error, const std::string& message) {
    TransferStatus& record = data_->status->Status();
    record.error = error;
    record.errorMessage = message;
    record.retryable = false;
    if (workflow_) {
        workflow_->Interrupt();
        ReleaseWorkflow();
    }
}

void StandardTransfer::DeleteClosedFiles() {
    // Asked before the early return, so the request reaches the record even when there is no path
    // or root yet.
    std::vector<std::string> paths = data_->closedFiles->DeleteOnClose();
    const std::string root = data_->params.destPath;
    if (paths.empty() || root == TransferStatus::Uninitialized) return;
    file::Filesystem& filesystem = data_->behavior.filesystem;
    // The root and paths belong to the functor, but the filesystem is captured by reference and
    // has to outlive it. Queuing keeps the deletions out of the locked section.
    data_->behavior.eventWorkManager.StartFunctor([&filesystem, root, paths = std::move(paths)] {
        for (const std::string& path : paths) {
            try {
                filesystem.DeleteSharedFile(root, path, true);
            } catch (...) {
                // A file that cannot be deleted stays; the others still go.
            }
        }
    });
}

bool StandardTransfer::IsDestPathUnambiguouslySpecified(const std::string& destPath) const {
    // Exactly one side may be set, or both with the same text. With "/data/a" in params, "/data/a"
    // or an unset argument passes and "/data/b" is refused, so a destination once chosen cannot be
    // changed by Start.
    const bool ownUnset = data_->params.destPath == TransferStatus::Uninitialized;
    const bool argumentUnset = destPath == TransferStatus::Uninitialized;
    if (ownUnset && argumentUnset) return false;
    if (ownUnset != argumentUnset) return true;
    return data_->params.destPath == destPath;
}

bool StandardTransfer::IsProgressComplete(const TransferLock& lock) const {
    const TransferState state = State();
    // TransferringPaused is allowed because the last work may report just after a pause.
    if (!data_->package || Error() != TransferError::None ||
        (state != TransferState::Transferring && state != TransferState::TransferringPaused)) {
        return false;
    }
    // Retried chunks are transferred twice, so only progress and verification must match.
    const TransferStatus status = GetStatus(lock);
    // For a package of 500 bytes, progress, verified and total must all be 500. A smaller count
    // fails, and so does a larger one.
    const uint64_t total = data_->package->TotalFileSize();
    return status.progressBytes == total && status.verifiedBytes == total &&
           status.totalBytes == total;
}

TransferState StandardTransfer::State() const { return data_->status->Status().state; }

void StandardTransfer::SetState(TransferState state) { data_->status->Status().state = state; }

TransferError StandardTransfer::Error() const { return data_->status->Status().error; }

bool StandardTransfer::IsTerminal() const {
    // Suspended counts as terminal because reports must be ignored then, although Restore can
    // leave it. A fatal error is not covered here, so handlers also ask IsFatal or Error.
    const TransferState state = State();
    return state == TransferState::Unknown || state == TransferState::Suspended ||
           state == TransferState::Completed || state == TransferState::Canceled;
}

bool StandardTransfer::IsFatal() const {
    const TransferStatus& status = data_->status->Status();
    // A retryable error is not fatal until something clears the flag, as KillTransferAndLock and
    // EndTransfer do.
    return status.error != TransferError::None && !status.retryable;
}

}  // namespace pmx
