#include "engine/service/OfflineTransferManager.h"

#include <algorithm>
#include <vector>

#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid.hpp>
#include <boost/uuid/uuid_io.hpp>

#include "engine/service/TransferBehavior.h"
#include "engine/service/TransferFactory.h"
#include "engine/service/TransferParams.h"
#include "engine/transfer/Transfer.h"

namespace pmx {

namespace {

constexpr std::size_t kTransferIdLength = 32;

}  // namespace

std::string OfflineTransferManager::GetNewTransferId() {
    // The generator seeds itself from the system's entropy; one per thread keeps it unshared.
    thread_local boost::uuids::random_generator generate;
    std::string id = boost::uuids::to_string(generate());
    id.erase(std::remove(id.begin(), id.end(), '-'), id.end());
    return id;
}

bool OfflineTransferManager::IsTransferId(const std::string& id) {
    return id.size() == kTransferIdLength && std::all_of(id.begin(), id.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

std::shared_ptr<Transfer> OfflineTransferManager::CreateTransfer(const TransferParams& params,
                                                                 const TransferBehavior& behavior) {
    const Lock lock(mutex_);
    if (SuspendedAll(lock)) return nullptr;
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
    const Lock lock(mutex_);
    return SuspendedAll(lock) ? nullptr : Find(lock, transferId);
}

void OfflineTransferManager::SuspendAllTransfers() {
    std::vector<std::shared_ptr<Transfer>> transfers;
    {
        const Lock lock(mutex_);
        suspendedAll_ = true;
        for (const auto& entry : transfers_) transfers.push_back(entry.second);
    }
    for (const std::shared_ptr<Transfer>& transfer : transfers) transfer->Suspend();
}

void OfflineTransferManager::ReleaseTransfers() {
    std::unordered_map<std::string, std::shared_ptr<Transfer>> transfers;
    {
        const Lock lock(mutex_);
        transfers.swap(transfers_);
    }
}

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
