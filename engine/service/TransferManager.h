#pragma once

#include <memory>
#include <string>

namespace pmx {

class Transfer;
struct TransferBehavior;
struct TransferParams;

// Keeps every transfer of the service by id. Thread-safe.
class TransferManager {
public:
    virtual ~TransferManager() = default;
    TransferManager(const TransferManager&) = delete;
    TransferManager& operator=(const TransferManager&) = delete;

    // A new transfer under a fresh id (params' own id is replaced), created by the behavior's
    // transfer factory; null once every transfer was suspended.
    virtual std::shared_ptr<Transfer> CreateTransfer(const TransferParams& params,
                                                     const TransferBehavior& behavior) = 0;
    // The transfer with that id, or null.
    virtual std::shared_ptr<Transfer> GetTransfer(const std::string& transferId,
                                                  const TransferBehavior& behavior) = 0;
    // Suspends every live transfer; afterwards nothing is created or found any more.
    virtual void SuspendAllTransfers() = 0;

protected:
    TransferManager() = default;
};

}  // namespace pmx
