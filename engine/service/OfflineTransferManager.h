#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

#include "engine/model/TransferStatus.h"
#include "engine/service/TransferManager.h"
#include "platform/Mutex.h"
#include "platform/ThreadSafety.h"
#include "platform/UniqueLock.h"

namespace pmx {

// The transfers of this process, in a table by id. A transfer that has ended (Completed,
// Canceled, or failed with an error that cannot be retried) leaves the table once it has been
// seen ended for the linger time; the table is looked over when a transfer is created or looked
// up, at most every kLookInterval. A later lookup of its id finds what its record says, if
// anything.
//
// Thread-safety: a recursive mutex guards the table and its bookkeeping; it is never held while
// a transfer operation runs, and a transfer leaving the table is released without it.
class OfflineTransferManager : public TransferManager {
public:
    using Clock = std::chrono::steady_clock;
    using Now = std::function<Clock::time_point()>;
    // The table is looked over for ended transfers at most this often: asking every transfer
    // of a long table on each lookup would cost more than it frees.
    static constexpr std::chrono::seconds kLookInterval{1};

    // Ended transfers stay for `finishedLinger` (forever by default); `now` tells the time.
    explicit OfflineTransferManager(Clock::duration finishedLinger = Clock::duration::max(),
                                    Now now = &Clock::now);

    std::shared_ptr<Transfer> CreateTransfer(const TransferParams& params,
                                             const TransferBehavior& behavior) override;
    std::shared_ptr<Transfer> GetTransfer(const std::string& transferId,
                                          const TransferBehavior& behavior) override;
    // Suspends a copy of the table taken under the mutex, after setting the flag; a completed
    // transfer stays Completed.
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
    // Whether `status` is final: Completed, Canceled, or an error that cannot be retried.
    static bool HasEnded(const TransferStatus& status);

    std::size_t TransferCount() const;

protected:
    using Lock = UniqueLock<RecursiveMutex>;

    // The table's transfer, or null.
    std::shared_ptr<Transfer> Find(const Lock& lock, const std::string& transferId) const
        PMX_REQUIRES(mutex_);
    // Whether it went in (false when the id was taken).
    bool Insert(const Lock& lock, const std::string& transferId,
                const std::shared_ptr<Transfer>& transfer) PMX_REQUIRES(mutex_);
    bool SuspendedAll(const Lock& lock) const PMX_REQUIRES(mutex_);
    // Drops the transfers that have been seen ended for the linger time. Without the mutex.
    void DropEndedTransfers();

    mutable RecursiveMutex mutex_;
    const Now now_;

private:
    using Table = std::unordered_map<std::string, std::shared_ptr<Transfer>>;

    const Clock::duration finishedLinger_;
    Table transfers_ PMX_GUARDED_BY(mutex_);
    // When each transfer of the table was first seen ended.
    std::unordered_map<std::string, Clock::time_point> endedSince_ PMX_GUARDED_BY(mutex_);
    Clock::time_point nextLook_ PMX_GUARDED_BY(mutex_);
    bool suspendedAll_ PMX_GUARDED_BY(mutex_) = false;
};

}  // namespace pmx
