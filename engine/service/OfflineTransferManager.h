#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "engine/service/TransferManager.h"

namespace pmx {

// The transfers of this process, in a table by id that lives as long as the manager.
//
// Thread-safety: the table and the suspended-all flag are guarded by a recursive mutex, which
// is never held while a transfer operation runs.
class OfflineTransferManager : public TransferManager {
public:
    OfflineTransferManager() = default;

    std::shared_ptr<Transfer> CreateTransfer(const TransferParams& params,
                                             const TransferBehavior& behavior) override;
    std::shared_ptr<Transfer> GetTransfer(const std::string& transferId,
                                          const TransferBehavior& behavior) override;
    // Suspends a copy of the table taken under the mutex, after setting the flag.
    void SuspendAllTransfers() override;
    // Drops every transfer of the table (after SuspendAllTransfers), while the services they
    // use still exist: a transfer's last generation hands a job to the event work manager as
    // it goes.
    void ReleaseTransfers();

    // A random (version 4) UUID in lower-case hex without dashes: 32 characters.
    static std::string GetNewTransferId();
    // Whether `id` has that form. No other text is ever used as a transfer id, nor as a file
    // name.
    static bool IsTransferId(const std::string& id);

protected:
    using Lock = std::unique_lock<std::recursive_mutex>;

    // The table's transfer, or null; with the mutex held in `lock`.
    std::shared_ptr<Transfer> Find(const Lock& lock, const std::string& transferId) const;
    // Whether it went in (false when the id was taken).
    bool Insert(const Lock& lock, const std::string& transferId,
                const std::shared_ptr<Transfer>& transfer);
    bool SuspendedAll(const Lock& lock) const;

    mutable std::recursive_mutex mutex_;

private:
    // Protected by mutex_.
    std::unordered_map<std::string, std::shared_ptr<Transfer>> transfers_;
    bool suspendedAll_ = false;
};

}  // namespace pmx
