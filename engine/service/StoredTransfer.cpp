#include "engine/service/StoredTransfer.h"

#include "engine/service/TransferManifest.h"

namespace pmx {

StoredTransfer::StoredTransfer(const TransferParams& params, const TransferBehavior& behavior,
                               TransferWorkflowFactory& factory,
                               ManifestStore<TransferManifest>& store)
    : StandardTransfer(params, behavior, factory), store_(store), transferId_(params.transferId) {}

StoredTransfer::~StoredTransfer() { DetachFromWorks(); }

TransferStatus StoredTransfer::Start(const std::string& destPath) {
    TransferLock lock = Lock();
    const uint64_t ticket = ++issued_;
    const TransferStatus status = StandardTransfer::Start(lock, destPath);
    // A refused start answers with the lock still held and writes nothing.
    if (lock.owns_lock()) return status;
    const TransferManifest record(RecordParams(status));
    ApplyRecord(ticket, &record);
    return status;
}

void StoredTransfer::OnCompleted(const TransferLock& lock) {
    // Under the lock, before anyone can see the transfer completed: whoever then finds it gone
    // from the table finds its record saying so. It happens once per transfer.
    TransferParams params = RecordParams(GetStatus(lock));
    params.completed = true;
    const TransferManifest record(params);
    ApplyRecord(++issued_, &record);
}

TransferStatus StoredTransfer::Cancel(bool deleteFiles) {
    TransferLock lock = Lock();
    const uint64_t ticket = ++issued_;
    const TransferStatus status = StandardTransfer::Cancel(lock, deleteFiles);
    if (lock.owns_lock()) lock.unlock();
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

void StoredTransfer::ApplyRecord(uint64_t ticket, const TransferManifest* record) {
    const std::lock_guard<std::mutex> guard(recordMutex_);
    if (ticket <= applied_) return;
    applied_ = ticket;
    if (record) {
        store_.Put(transferId_, *record);
    } else {
        store_.Delete(transferId_);
    }
}

}  // namespace pmx
