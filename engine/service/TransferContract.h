#pragma once

#include <string>

#include "engine/model/TransferStatus.h"

namespace pmx {

// The operations a host drives transfers with, by transfer id. The service implements it; the
// monitor polls through it. Implementations are called from any thread and must synchronise
// internally. An unknown id is not an error: it answers with state Unknown (or false).
class TransferContract {
public:
    virtual ~TransferContract() = default;

    virtual TransferStatus InitializeTransfer(const std::string& partnerId,
                                              const std::string& packageId,
                                              const std::string& versionId) = 0;
    virtual TransferStatus InitializeTransfer(const std::string& partnerId,
                                              const std::string& packageId) = 0;
    virtual bool CanTransferTo(const std::string& transferId, const std::string& path) const = 0;
    virtual bool CopyFromSource(const std::string& transferId, const std::string& sourcePath,
                                const std::string& destPath) const = 0;
    virtual TransferStatus StartTransfer(const std::string& transferId,
                                         const std::string& destPath) = 0;
    virtual TransferStatus StartTransfer(const std::string& transferId) = 0;
    virtual TransferStatus GetTransferStatus(const std::string& transferId) const = 0;
    virtual TransferStatus PauseTransfer(const std::string& transferId) = 0;
    virtual TransferStatus ResumeTransfer(const std::string& transferId) = 0;
    virtual TransferStatus RetryTransfer(const std::string& transferId) = 0;
    virtual TransferStatus SuspendTransfer(const std::string& transferId) = 0;
    virtual TransferStatus RestoreTransfer(const std::string& transferId) = 0;
    virtual TransferStatus CancelTransfer(const std::string& transferId, bool deleteFiles) = 0;

protected:
    TransferContract() = default;
    TransferContract(const TransferContract&) = default;
    TransferContract& operator=(const TransferContract&) = default;
};

}  // namespace pmx
