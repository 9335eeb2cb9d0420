#pragma once

#include <memory>
#include <string>

#include "engine/service/TransferStatus.h"

namespace pmx {

class TransferWorkInterface;

// One package transfer as the service drives it. Every state operation answers the status after
// it; an operation that does not apply in the current state changes nothing and answers the
// current status. Never throws for a refused operation.
//
// Thread-safety: implementations are internally synchronised; every operation may be called
// from any thread.
class Transfer {
public:
    virtual ~Transfer() = default;
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;

    virtual TransferStatus Initialize() = 0;
    virtual TransferStatus Start(const std::string& destPath) = 0;
    virtual TransferStatus GetStatus() const = 0;
    virtual TransferStatus Cancel(bool deleteFiles) = 0;
    virtual TransferStatus Pause() = 0;
    virtual TransferStatus Resume() = 0;
    virtual TransferStatus Retry() = 0;
    virtual TransferStatus Suspend() = 0;
    virtual TransferStatus Restore() = 0;
    virtual std::shared_ptr<TransferWorkInterface> WorkInterface() = 0;

protected:
    Transfer() = default;
};

}  // namespace pmx
