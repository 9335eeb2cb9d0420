#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "engine/service/ManifestStore.h"
#include "engine/transfer/StandardTransfer.h"
#include "platform/Mutex.h"
#include "platform/ThreadSafety.h"

namespace pmx {

class DestinationClaims;
class TransferManifest;

// A transfer that keeps a record of itself, so that a later process can restore it by id: the
// record is written when a start is accepted, written again marked completed when the transfer
// completes, and deleted when the transfer is canceled (a suspended transfer keeps it, as does a
// completed one). A record that cannot be written at the start ends the transfer with
// FileAccessError: it could not be resumed by id.
//
// It also claims its destination folder from its start until it ends: a start into a folder
// that another live transfer (of this process or another) has claimed is refused, changes
// nothing and answers FileAccessError with a description.
//
// Record writes happen after the transfer's lock is released (they are file I/O), except the
// one of completion, which the lock covers so that the completed state is never seen before
// its record; each decision to write or delete takes its place in line under that lock, and a
// decision is dropped when a later one has already been carried out: a cancel that overtakes the
// record of its start is never undone by it.
//
// Thread-safety: as StandardTransfer. The record writes of one transfer are serialised by a
// mutex of their own, below every other lock; the store and the claims must outlive the
// transfer.
class StoredTransfer : public StandardTransfer {
public:
    StoredTransfer(const TransferParams& params, const TransferBehavior& behavior,
                   TransferWorkflowFactory& factory, ManifestStore<TransferManifest>& store,
                   DestinationClaims& claims);
    ~StoredTransfer() override;

    TransferStatus Start(const std::string& destPath) override;
    TransferStatus Cancel(bool deleteFiles) override;

protected:
    // Marks the record completed.
    void OnCompleted(const TransferLock& lock) override PMX_REQUIRES(TransferMutex());

private:
    // The folder a start with `destPath` would go into, when the transfer could start at all.
    std::optional<std::string> StartingFolder(const std::string& destPath) const;
    // The answer of a start refused for its folder: the current status, with FileAccessError
    // and `description`.
    TransferStatus Refused(const std::string& description) const;
    static TransferParams RecordParams(const TransferStatus& status);
    // Carries out decision `ticket`: stores `record`, or deletes the record when it is null.
    // What failed, for people, when the record could not be stored; else empty.
    std::string ApplyRecord(uint64_t ticket, const TransferManifest* record);
    // Ends the transfer started by decision `ticket` (unless a later decision came first)
    // because its record could not be written.
    TransferStatus FailStart(uint64_t ticket, const std::string& failure);

    ManifestStore<TransferManifest>& store_;
    DestinationClaims& claims_;
    const std::string transferId_;
    uint64_t issued_ PMX_GUARDED_BY(TransferMutex()) = 0;
    // The decision that marked the record completed, 0 before.
    uint64_t completedTicket_ PMX_GUARDED_BY(TransferMutex()) = 0;
    Mutex recordMutex_;
    uint64_t applied_ PMX_GUARDED_BY(recordMutex_) = 0;
    // Why the last record written could not be, for people; empty when it was or was deleted.
    std::string putFailure_ PMX_GUARDED_BY(recordMutex_);
};

}  // namespace pmx
