/*
 * Finds transfers by id, first in the table, then in the stored records. GetTransfer tries the
 * cheap answers first and reads the store only for a well-formed id that is neither in the table
 * nor recently missed. The table and the memory of misses share one mutex, and the helpers take
 * the Lock as proof that it is held.
 */
#include "engine/service/TempFileTransferManager.h"

#include <utility>

#include "engine/model/TransferBehavior.h"
#include "engine/service/TransferFactory.h"
#include "engine/service/TransferManifest.h"

namespace pmx {

TempFileTransferManager::TempFileTransferManager(ManifestStore<TransferManifest>& store,
                                                 Clock::duration finishedLinger, Now now)
    : OfflineTransferManager(finishedLinger, std::move(now)), store_(store) {}

std::shared_ptr<Transfer> TempFileTransferManager::GetTransfer(const std::string& transferId,
                                                               const TransferBehavior& behavior) {
    DropEndedTransfers();
    const Lock lock(mutex_);
    if (SuspendedAll(lock) || !IsTransferId(transferId)) return nullptr;
    if (std::shared_ptr<Transfer> transfer = Find(lock, transferId)) return transfer;
    if (KnownUnknown(lock, transferId)) return nullptr;
    std::shared_ptr<Transfer> transfer = Restore(lock, transferId, behavior);
    if (!transfer) RememberUnknown(lock, transferId);
    return transfer;
}

std::shared_ptr<Transfer> TempFileTransferManager::Restore(const Lock& lock,
                                                           const std::string& transferId,
                                                           const TransferBehavior& behavior) {
    TransferManifest record;
    // A record under another id's name is not this transfer's.
    if (!store_.Get(transferId, record) || record.params.transferId != transferId) {
        return nullptr;
    }
    // Set after Get, because reading a record resets its params, and before CreateTransfer, which
    // receives them.
    record.params.restored = true;
    std::shared_ptr<Transfer> transfer =
        behavior.transferFactory.CreateTransfer(record.params, behavior);
    Insert(lock, transferId, transfer);
    return transfer;
}

// An entry counts while it is younger than kUnknownIdTtl. An id missed at second 10 is answered
// from memory until just before second 15; the first lookup from then on erases the entry and lets
// the store be read again.
bool TempFileTransferManager::KnownUnknown(const Lock&, const std::string& transferId) {
    const auto found = unknown_.find(transferId);
    if (found == unknown_.end()) return false;
    if (Clock::now() - found->second < kUnknownIdTtl) return true;
    unknown_.erase(found);
    return false;
}

void TempFileTransferManager::RememberUnknown(const Lock&, const std::string& transferId) {
    // Forgetting everything bounds the map simply; an id still being polled costs one more record
    // read.
    if (unknown_.size() >= kMaxUnknownIds) unknown_.clear();
    unknown_[transferId] = Clock::now();
}

}  // namespace pmx
