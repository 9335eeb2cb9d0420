/*
 * Keeps transfers in a table by id and clears out the ended ones as a side effect of creating and
 * looking up. Both calls run that sweep first and only then take the mutex for their own work,
 * because the sweep asks transfers for their status without it. Once everything is suspended, both
 * answer null and the sweep does nothing, which leaves the table to ReleaseTransfers.
 */
#include "engine/service/OfflineTransferManager.h"

#include <algorithm>
#include <unordered_set>
#include <utility>
#include <vector>

#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid.hpp>
#include <boost/uuid/uuid_io.hpp>

#include "engine/model/TransferBehavior.h"
#include "engine/model/TransferParams.h"
#include "engine/service/TransferFactory.h"
#include "engine/transfer/Transfer.h"

namespace pmx {

namespace {

constexpr std::size_t kTransferIdLength = 32;

}  // namespace

OfflineTransferManager::OfflineTransferManager(Clock::duration finishedLinger, Now now)
    : now_(std::move(now)), finishedLinger_(finishedLinger) {}

std::string OfflineTransferManager::GetNewTransferId() {
    // The generator seeds itself from the system's entropy; one per thread keeps it unshared.
    thread_local boost::uuids::random_generator generate;
    std::string id = boost::uuids::to_string(generate());
    // The text form has 36 characters; without its four dashes 32 remain, the length IsTransferId
    // demands.
    id.erase(std::remove(id.begin(), id.end(), '-'), id.end());
    return id;
}

bool OfflineTransferManager::IsTransferId(const std::string& id) {
    return id.size() == kTransferIdLength && std::all_of(id.begin(), id.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

// An error that can be retried does not end a transfer, so such a transfer keeps its place in the
// table however long it waits.
bool OfflineTransferManager::HasEnded(const TransferStatus& status) {
    return status.state == TransferState::Completed || status.state == TransferState::Canceled ||
           (status.error != TransferError::None && !status.retryable);
}

std::size_t OfflineTransferManager::TransferCount() const {
    const Lock lock(mutex_);
    return transfers_.size();
}

std::shared_ptr<Transfer> OfflineTransferManager::CreateTransfer(const TransferParams& params,
                                                                 const TransferBehavior& behavior) {
    // Must come before the lock: the mutex is recursive, so a sweep called with it held would run
    // without blocking, but would then query and release transfers under it.
    DropEndedTransfers();
    const Lock lock(mutex_);
    // The check and the insertion share one lock, so SuspendAllTransfers cannot slip in between
    // and miss the new transfer.
    if (SuspendedAll(lock)) return nullptr;
    // Should the id be taken, the transfer built for it is discarded and another is made under a
    // fresh id. The caller's params are copied each time and stay unchanged.
    for (;;) {
        TransferParams own = params;
        own.transferId = GetNewTransferId();
        const std::shared_ptr<Transfer> transfer =
            behavior.transferFactory.CreateTransfer(own, behavior);
        if (Insert(lock, own.transferId, transfer)) return transfer;
    }
}

std::shared_ptr<Transfer> OfflineTransferManager::GetTransfer(const std::string& transferId,
                                                              const TransferBehavior&) {
    DropEndedTransfers();
    const Lock lock(mutex_);
    return SuspendedAll(lock) ? nullptr : Find(lock, transferId);
}

void OfflineTransferManager::SuspendAllTransfers() {
    std::vector<std::shared_ptr<Transfer>> transfers;
    {
        const Lock lock(mutex_);
        // The flag is set under the same lock as the copy: a transfer created earlier is in the
        // copy, and a later creation sees the flag and gets null.
        suspendedAll_ = true;
        for (const auto& entry : transfers_) transfers.push_back(entry.second);
    }
    for (const std::shared_ptr<Transfer>& transfer : transfers) {
        // Suspending would make a new generation of a transfer that has nothing left to do.
        if (transfer->GetStatus().state != TransferState::Completed) transfer->Suspend();
    }
}

void OfflineTransferManager::ReleaseTransfers() {
    std::unordered_map<std::string, std::shared_ptr<Transfer>> transfers;
    {
        const Lock lock(mutex_);
        // The swap leaves the table empty at once, while the transfers themselves go with the
        // local map, after the inner block has released the mutex.
        transfers.swap(transfers_);
    }
}

void OfflineTransferManager::DropEndedTransfers() {
    if (finishedLinger_ == Clock::duration::max()) return;
    Table table;
    Clock::time_point now;
    {
        const Lock lock(mutex_);
        now = now_();
        if (suspendedAll_ || now < nextLook_) return;
        // A linger shorter than the interval shortens the wait: 200 ms gives the next look after
        // 200 ms, ten minutes gives it after one second.
        nextLook_ = now + std::min<Clock::duration>(finishedLinger_, kLookInterval);
        table = transfers_;
    }
    std::unordered_set<std::string> ended;
    for (const auto& entry : table) {
        if (HasEnded(entry.second->GetStatus())) ended.insert(entry.first);
    }
    // The table's references go when this returns, after the mutex: a transfer's destruction
    // takes its own lock and hands its workflow to the event work manager.
    std::vector<std::shared_ptr<Transfer>> dropped;
    const Lock lock(mutex_);
    for (const auto& entry : table) {
        if (ended.count(entry.first) == 0) {
            // A transfer no longer ended loses its noted time, so the linger starts afresh if it
            // ends again.
            endedSince_.erase(entry.first);
            continue;
        }
        // emplace keeps a time already noted. With a linger of 60 s and a transfer first seen
        // ended at 100 s, a look at 130 s leaves it and one at 160 s drops it.
        const Clock::time_point since = endedSince_.emplace(entry.first, now).first->second;
        if (now - since < finishedLinger_) continue;
        endedSince_.erase(entry.first);
        const auto found = transfers_.find(entry.first);
        // The table may have changed while the statuses were asked without the mutex, so only the
        // very transfer that was judged is removed.
        if (found == transfers_.end() || found->second != entry.second) continue;
        dropped.push_back(std::move(found->second));
        transfers_.erase(found);
    }
}

// The lock parameter is not read; it makes the caller show that it has one.
std::shared_ptr<Transfer> OfflineTransferManager::Find(const Lock&,
                                                       const std::string& transferId) const {
    const auto found = transfers_.find(transferId);
    return found == transfers_.end() ? nullptr : found->second;
}

bool OfflineTransferManager::Insert(const Lock&, const std::string& transferId,
                                    const std::shared_ptr<Transfer>& transfer) {
    return transfers_.emplace(transferId, transfer).second;
}

bool OfflineTransferManager::SuspendedAll(const Lock&) const { return suspendedAll_; }

}  // namespace pmx
