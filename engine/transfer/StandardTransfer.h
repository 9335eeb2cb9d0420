#pragma once

#include <memory>
#include <optional>
#include <string>

#include "engine/model/TransferBehavior.h"
#include "engine/model/TransferParams.h"
#include "engine/transfer/PackageFolder.h"
#include "engine/transfer/StandardTransferLink.h"
#include "engine/transfer/Transfer.h"
#include "platform/Mutex.h"
#include "platform/ThreadSafety.h"

namespace pmx {

class StandardTransferData;
class StandardTransferWorkInterface;
class TransferEvent;
class TransferEventSequence;
class TransferWorkflowFactory;
class Work;
class Workflow;
class WorkStatus;

// The life cycle of one package transfer: nine states (Initializing, InitializingPaused,
// Initialized, Transferring, TransferringPaused, Suspended, Completed, Canceled; Unknown is never
// set), an error with a retryable flag, and one workflow at a time, built by the factory, whose
// works report back through the handlers below. Every accepted change publishes a transfer event.
//
// Ownership: owns the current generation's data and work interface (replaced as a pair by a
// suspension) and the current workflow; released workflows are dropped on the event work manager.
// The factory and the behavior's services are not owned and must outlive the transfer. Work
// interfaces may outlive it: the destructor disconnects them, and their reports then touch
// nothing.
//
// Threads: public operations run on the caller's thread (the service's, the monitor's);
// handlers on transfer-work-manager threads, through the work interface; background jobs
// (dropping workflows, deleting closed files, starting a restored workflow) on the event work
// manager.
//
// Locks, always in this order: the transfer's recursive mutex, then a composite work's, then the
// workflow's (the transfer calls Start, Interrupt, Resume and Retry of its workflow under its
// mutex; works report with no work or workflow lock held). Leaf locks below all of these: the
// session mutex of the interface, the closed-files mutex, the status record's report mutexes and
// the event sequence's mutex. Events are built under the transfer's mutex and tracked after it
// has been released; a workflow is killed only after it has been released. Once an operation or
// handler has released the mutex it touches no member again.
class StandardTransfer : public Transfer {
public:
    StandardTransfer(const TransferParams& params, const TransferBehavior& behavior,
                     TransferWorkflowFactory& factory);
    ~StandardTransfer() override;

    TransferStatus Initialize() override;
    // Refused unless the destination is unambiguous and absolute.
    TransferStatus Start(const std::string& destPath) override;
    // May publish the periodic heartbeat.
    TransferStatus GetStatus() const override;
    TransferStatus Cancel(bool deleteFiles) override;
    TransferStatus Pause() override;
    TransferStatus Resume() override;
    TransferStatus Retry() override;
    TransferStatus Suspend() override;
    TransferStatus Restore() override;
    std::shared_ptr<TransferWorkInterface> WorkInterface() override;
    // The folder questions copy what they need under the lock and look at the disk without
    // it; their events are published in line with the state operations'.
    bool CanTransferTo(const std::string& destPath) const override;
    bool CopyFromSource(const std::string& sourcePath, const std::string& destPath) const override;
    bool IsSuperset(const std::string& destPath, bool ignoreHidden) const override;
    bool IsSubset(const std::string& destPath, bool confirmSize) const override;
    std::string GetNodeStatistics() const override;

    // Handlers, called by the current work interface with the transfer's lock held in `lock`.
    // They may release it before they return.
    virtual void OnWorkComplete(TransferLock& lock, const std::shared_ptr<const Work>& work,
                                const WorkStatus& status) PMX_REQUIRES(link_->mutex);
    virtual void OnPackageAcquire(TransferLock& lock, const std::shared_ptr<const Work>& work,
                                  const WorkStatus& status) PMX_REQUIRES(link_->mutex);
    virtual void OnNodeListAcquire(TransferLock& lock, const std::shared_ptr<const Work>& work,
                                   const WorkStatus& status) PMX_REQUIRES(link_->mutex);
    virtual void OnGeolocation(TransferLock& lock, const std::shared_ptr<const Work>& work,
                               const WorkStatus& status) PMX_REQUIRES(link_->mutex);
    virtual void OnInitialize(TransferLock& lock, const std::shared_ptr<const Work>& work,
                              const WorkStatus& status) PMX_REQUIRES(link_->mutex);
    virtual void OnRetryableError(TransferLock& lock,
                                  const std::shared_ptr<const Workflow>& workflow,
                                  const std::shared_ptr<const Work>& work, const WorkStatus& status)
        PMX_REQUIRES(link_->mutex);
    // Every work of an earlier generation is gone (a job of the event work manager).
    void OnGenerationReleased(const TransferLock& lock) PMX_REQUIRES(link_->mutex);

protected:
    // From here on no work calls into this transfer. A derived class calls it first thing in
    // its destructor: a handler running while the derived part is destroyed would be a race.
    void DetachFromWorks();

    // The bodies of the public operations, with the caller's lock held in `lock`. Those that
    // publish an event release it.
    virtual TransferStatus Initialize(TransferLock& lock) PMX_REQUIRES(link_->mutex);
    virtual TransferStatus Start(TransferLock& lock, const std::string& destPath)
        PMX_REQUIRES(link_->mutex);
    virtual TransferStatus Cancel(TransferLock& lock, bool deleteFiles) PMX_REQUIRES(link_->mutex);
    virtual TransferStatus Pause(TransferLock& lock) PMX_REQUIRES(link_->mutex);
    virtual TransferStatus Resume(TransferLock& lock) PMX_REQUIRES(link_->mutex);
    virtual TransferStatus Retry(TransferLock& lock) PMX_REQUIRES(link_->mutex);
    virtual TransferStatus Suspend(TransferLock& lock) PMX_REQUIRES(link_->mutex);
    virtual TransferStatus Restore(TransferLock& lock) PMX_REQUIRES(link_->mutex);
    virtual TransferStatus GetStatus(const TransferLock& lock) const PMX_REQUIRES(link_->mutex);

    // The transfer's mutex: `TransferLock lock(TransferMutex());`.
    RecursiveMutex& TransferMutex() const PMX_RETURN_CAPABILITY(link_->mutex) {
        return link_->mutex;
    }

    // Keeps `hold` (a claim on the destination, say) for as long as the transfer runs: it goes
    // when the transfer lets its workflow go (completed, canceled, suspended or ended by an
    // error). Returns the hold it replaces.
    std::shared_ptr<const void> ExchangeRunningHold(const TransferLock& lock,
                                                    std::shared_ptr<const void> hold)
        PMX_REQUIRES(link_->mutex);
    // Ends the transfer with a fatal `error` that the subclass met; `description`, for people,
    // goes to its status and its log. The lock is released.
    void FailAndLock(TransferLock& lock, TransferError error, const std::string& description)
        PMX_REQUIRES(link_->mutex);
    // The transfer has just completed, with the lock held in `lock`, before the completion is
    // published.
    virtual void OnCompleted(const TransferLock& /*lock*/) PMX_REQUIRES(link_->mutex) {}

private:
    void Reset(const TransferParams& params, const TransferBehavior& behavior)
        PMX_REQUIRES(link_->mutex);
    void CreateWorkflow() PMX_REQUIRES(link_->mutex);
    void StartWorkflow() PMX_REQUIRES(link_->mutex);
    void ReleaseWorkflow() PMX_REQUIRES(link_->mutex);
    // Status after the event; the lock is released and the event tracked in its turn.
    TransferStatus ResolveEventAndLock(TransferLock& lock,
                                       std::unique_ptr<const TransferEvent> event) const
        PMX_REQUIRES(link_->mutex);
    // Publishes the event in its place in line; the lock is released.
    void PublishEventAndLock(TransferLock& lock, std::unique_ptr<const TransferEvent> event) const
        PMX_REQUIRES(link_->mutex);
    // The package's files against destPath when the state allows a folder question
    // (Initialized, or with `whenEnded` also Completed and Canceled), with the lock released;
    // nothing otherwise, the lock still held.
    std::optional<PackageFolder> QueryFolder(TransferLock& lock, bool whenEnded,
                                             const std::string& destPath) const
        PMX_REQUIRES(link_->mutex);
    void KillTransferAndLock(TransferLock& lock, const std::string& message, TransferError error)
        PMX_REQUIRES(link_->mutex);
    void EndTransfer(TransferError error, const std::string& message) PMX_REQUIRES(link_->mutex);
    void DeleteClosedFiles() PMX_REQUIRES(link_->mutex);
    bool IsDestPathUnambiguouslySpecified(const std::string& destPath) const
        PMX_REQUIRES(link_->mutex);
    bool IsProgressComplete(const TransferLock& lock) const PMX_REQUIRES(link_->mutex);
    // Whether a handler's report may change anything: live, not fatal, and a success.
    bool AcceptsReport(const WorkStatus& status) const PMX_REQUIRES(link_->mutex);
    bool AcquireGuard(TransferLock& lock, const std::string& handler, bool hasManifest,
                      const std::string& dataName) PMX_REQUIRES(link_->mutex);

    TransferState State() const PMX_REQUIRES(link_->mutex);
    void SetState(TransferState state) PMX_REQUIRES(link_->mutex);
    TransferError Error() const PMX_REQUIRES(link_->mutex);
    bool IsTerminal() const PMX_REQUIRES(link_->mutex);
    bool IsFatal() const PMX_REQUIRES(link_->mutex);

    // Constant after construction. The link holds the transfer's mutex.
    const std::shared_ptr<StandardTransferLink> link_;
    TransferWorkflowFactory& factory_;
    const std::shared_ptr<TransferEventSequence> events_;

    std::shared_ptr<StandardTransferData> data_ PMX_GUARDED_BY(link_->mutex);
    std::shared_ptr<StandardTransferWorkInterface> workInterface_ PMX_GUARDED_BY(link_->mutex);
    std::shared_ptr<Workflow> workflow_ PMX_GUARDED_BY(link_->mutex);
    // The interface the workflow was built over and reports through; it must outlive it.
    std::shared_ptr<StandardTransferWorkInterface> workflowInterface_ PMX_GUARDED_BY(link_->mutex);
    // The previous generation's interface: alive while any of its works is.
    std::weak_ptr<StandardTransferWorkInterface> previousInterface_ PMX_GUARDED_BY(link_->mutex);
    // A restored workflow waits for the previous generation's works to be gone.
    bool startPending_ PMX_GUARDED_BY(link_->mutex) = false;
    // Let go with the workflow.
    std::shared_ptr<const void> runningHold_ PMX_GUARDED_BY(link_->mutex);
};

}  // namespace pmx
