#pragma once

#include <memory>
#include <string>

#include "engine/model/TransferStatus.h"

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

    // Questions about the package and a folder, answered once the package is known (false
    // before). Each is logged with its answer; none changes the transfer.
    // Whether the package fits at destPath: its free space plus what the package's files
    // already occupy there.
    virtual bool CanTransferTo(const std::string& destPath) const = 0;
    // Copies the package's files present below sourcePath and missing below destPath; false
    // when a copy failed. Only while Initialized.
    virtual bool CopyFromSource(const std::string& sourcePath,
                                const std::string& destPath) const = 0;
    // Whether destPath holds nothing but the package's files.
    virtual bool IsSuperset(const std::string& destPath, bool ignoreHidden) const = 0;
    // Whether destPath holds every file of the package.
    virtual bool IsSubset(const std::string& destPath, bool confirmSize) const = 0;
    // The download nodes with the optimizer's statistics, as a JSON array ("[]" before the
    // node list is known).
    virtual std::string GetNodeStatistics() const = 0;

protected:
    Transfer() = default;
};

}  // namespace pmx
