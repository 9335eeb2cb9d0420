#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <unordered_map>

#include "engine/service/ManifestStore.h"
#include "engine/service/OfflineTransferManager.h"
#include "platform/ThreadSafety.h"

namespace pmx {

class TransferManifest;

// The transfers of this process, and those of earlier processes that left a record: a lookup
// of an id not in the table reads its record and rebuilds the transfer, suspended, ready to be
// restored, or completed when the record says it completed. Ids that are not transfer ids never
// reach the store. An id without a usable record is remembered for a few seconds, so that a host
// polling it does not read the records folder on every poll.
//
// Thread-safety: as OfflineTransferManager; the mutex is held across a record read so that
// two lookups of one id rebuild it once. The store must outlive the manager.
class TempFileTransferManager : public OfflineTransferManager {
public:
    // How long an id without a usable record is answered from memory.
    static constexpr std::chrono::seconds kUnknownIdTtl{5};
    // Beyond this many remembered ids the memory starts afresh.
    static constexpr std::size_t kMaxUnknownIds = 4096;

    // `finishedLinger` and `now` as for OfflineTransferManager.
    explicit TempFileTransferManager(ManifestStore<TransferManifest>& store,
                                     Clock::duration finishedLinger = Clock::duration::max(),
                                     Now now = &Clock::now);

    std::shared_ptr<Transfer> GetTransfer(const std::string& transferId,
                                          const TransferBehavior& behavior) override;

private:
    std::shared_ptr<Transfer> Restore(const Lock& lock, const std::string& transferId,
                                      const TransferBehavior& behavior) PMX_REQUIRES(mutex_);
    bool KnownUnknown(const Lock& lock, const std::string& transferId) PMX_REQUIRES(mutex_);
    void RememberUnknown(const Lock& lock, const std::string& transferId) PMX_REQUIRES(mutex_);

    ManifestStore<TransferManifest>& store_;
    // When each id was last found to have no usable record.
    std::unordered_map<std::string, Clock::time_point> unknown_ PMX_GUARDED_BY(mutex_);
};

}  // namespace pmx
