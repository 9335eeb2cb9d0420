#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "engine/service/ManifestStore.h"
#include "engine/transfer/StandardTransfer.h"

namespace pmx {

class TransferManifest;

// A transfer that keeps a record of itself, so that a later process can restore it by id: the
// record is written when a start is accepted, written again marked completed when the transfer
// completes, and deleted when the transfer is canceled (a suspended transfer keeps it, as does a
// completed one).
//
// Record writes happen after the transfer's lock is released (they are file I/O), except the
// one of completion, which the lock covers so that the completed state is never seen before
// its record; each decision to write or delete takes its place in line under that lock, and a
// decision is dropped when a later one has already been carried out: a cancel that overtakes the
// record of its start is never undone by it.
//
// Thread-safety: as StandardTransfer. The record writes of one transfer are serialised by a
// mutex of their own, below every other lock; the store must outlive the transfer.
class StoredTransfer : public StandardTransfer {
public:
    StoredTransfer(const TransferParams& params, const TransferBehavior& behavior,
                   TransferWorkflowFactory& factory, ManifestStore<TransferManifest>& store);
    ~StoredTransfer() override;

    TransferStatus Start(const std::string& destPath) override;
    TransferStatus Cancel(bool deleteFiles) override;

protected:
    // Marks the record completed.
    void OnCompleted(const TransferLock& lock) override;

private:
    static TransferParams RecordParams(const TransferStatus& status);

    // Carries out decision `ticket`: stores `record`, or deletes the record when it is null.
    void ApplyRecord(uint64_t ticket, const TransferManifest* record);

    ManifestStore<TransferManifest>& store_;
    const std::string transferId_;
    // Protected by the transfer's lock.
    uint64_t issued_ = 0;
    std::mutex recordMutex_;
    // Protected by recordMutex_.
    uint64_t applied_ = 0;
};

}  // namespace pmx
