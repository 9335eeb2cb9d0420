#include "engine/service/StoredTransfer.h"

#include <exception>
#include <filesystem>
#include <memory>

#include "engine/service/DestinationClaims.h"
#include "engine/service/TransferManifest.h"
#include "platform/UniqueLock.h"

namespace pmx {

StoredTransfer::StoredTransfer(const TransferParams& params, const TransferBehavior& behavior,
                               TransferWorkflowFactory& factory,
                               ManifestStore<TransferManifest>& store, DestinationClaims& claims)
    : StandardTransfer(params, behavior, factory),
      store_(store),
      claims_(claims),
      transferId_(params.transferId) {}

StoredTransfer::~StoredTransfer() { DetachFromWorks(); }

std::optional<std::string> StoredTransfer::StartingFolder(const std::string& destPath) const {
    const TransferLock lock(TransferMutex());
    const TransferStatus status = GetStatus(lock);
    if (status.state != TransferState::Initialized || status.error != TransferError::None) {
        return std::nullopt;
    }
    const std::string folder =
        destPath == TransferStatus::Uninitialized ? status.destPath : destPath;
    if (!std::filesystem::path(folder).is_absolute()) return std::nullopt;
    return folder;
}

TransferStatus StoredTransfer::Refused(const std::string& description) const {
    const TransferLock lock(TransferMutex());
    TransferStatus status = GetStatus(lock);
    status.error = TransferError::FileAccessError;
    status.errorMessage = description;
    status.retryable = false;
    return status;
}

TransferStatus StoredTransfer::Start(const std::string& destPath) {
    // The claim is taken before the lock: it opens files. A start the transfer would refuse
    // anyway claims nothing.
    std::shared_ptr<const void> claim;
    if (const std::optional<std::string> folder = StartingFolder(destPath)) {
        try {
            claim = claims_.Take(*folder);
        } catch (const std::exception& e) {
            return Refused(e.what());
        }
        if (!claim) {
            return Refused("the folder '" + *folder +
                           "' is already the destination of another transfer");
        }
    }
    TransferLock lock(TransferMutex());
    const uint64_t ticket = ++issued_;
    std::shared_ptr<const void> previous;
    if (claim) previous = ExchangeRunningHold(lock, claim);
    const TransferStatus status = StandardTransfer::Start(lock, destPath);
    // A refused start answers with the lock still held and writes nothing.
    if (lock.OwnsLock()) {
        if (claim) ExchangeRunningHold(lock, previous);
        return status;
    }
    const TransferManifest record(RecordParams(status));
    const std::string failure = ApplyRecord(ticket, &record);
    return failure.empty() ? status : FailStart(ticket, failure);
}

TransferStatus StoredTransfer::FailStart(uint64_t ticket, const std::string& failure) {
    TransferLock lock(TransferMutex());
    const TransferStatus status = GetStatus(lock);
    // Even a transfer that has completed (or been suspended) meanwhile could not be found by
    // its id: the failure is reported all the same. A later start or cancel decides instead.
    const bool fatal = status.error != TransferError::None && !status.retryable;
    const bool onlyCompletedSince = ticket + 1 == issued_ && completedTicket_ == issued_;
    if ((ticket != issued_ && !onlyCompletedSince) || fatal) return status;
    FailAndLock(lock, TransferError::FileAccessError, failure);
    return GetStatus();
}

void StoredTransfer::OnCompleted(const TransferLock& lock) {
    // Under the lock, before anyone can see the transfer completed: whoever then finds it gone
    // from the table finds its record saying so. It happens once per transfer.
    const TransferStatus status = GetStatus(lock);
    TransferParams params = RecordParams(status);
    params.completed = true;
    params.runPath = status.runPath;
    const TransferManifest record(params);
    completedTicket_ = ++issued_;
    // Not marked, the record still resumes the transfer, which then finds its files complete;
    // a start whose own write this one overtook hears of the failure.
    ApplyRecord(completedTicket_, &record);
}

TransferStatus StoredTransfer::Cancel(bool deleteFiles) {
    TransferLock lock(TransferMutex());
    const uint64_t ticket = ++issued_;
    const TransferStatus status = StandardTransfer::Cancel(lock, deleteFiles);
    if (lock.OwnsLock()) lock.UncheckedUnlock();
    if (status.state != TransferState::Suspended || status.error != TransferError::None) {
        ApplyRecord(ticket, nullptr);
    }
    return status;
}

TransferParams StoredTransfer::RecordParams(const TransferStatus& status) {
    TransferParams params;
    params.transferId = status.transferId;
    params.partnerId = status.partnerId;
    params.packageId = status.packageId;
    params.versionId = status.versionId;
    params.destPath = status.destPath;
    return params;
}

std::string StoredTransfer::ApplyRecord(uint64_t ticket, const TransferManifest* record) {
    const UniqueLock<Mutex> guard(recordMutex_);
    // Overtaken: the record is what the later decision made of it.
    if (ticket <= applied_) return putFailure_;
    applied_ = ticket;
    putFailure_.clear();
    if (!record) {
        store_.Delete(transferId_);
        return {};
    }
    if (store_.Put(transferId_, *record, putFailure_)) {
        putFailure_.clear();
    } else if (putFailure_.empty()) {
        putFailure_ = "the transfer record could not be written";
    }
    return putFailure_;
}

}  // namespace pmx
