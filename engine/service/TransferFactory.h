#pragma once

#include <memory>

namespace pmx {

class Transfer;
struct TransferBehavior;
struct TransferParams;

// Creates the transfer object for a new or recorded transfer. Thread-safe.
class TransferFactory {
public:
    virtual ~TransferFactory() = default;
    TransferFactory(const TransferFactory&) = delete;
    TransferFactory& operator=(const TransferFactory&) = delete;

    virtual std::shared_ptr<Transfer> CreateTransfer(const TransferParams& params,
                                                     const TransferBehavior& behavior) = 0;

protected:
    TransferFactory() = default;
};

}  // namespace pmx
