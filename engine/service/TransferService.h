#pragma once

#include <memory>
#include <string>

#include "engine/service/TransferContract.h"

namespace pmx {

struct TransferConfig;
struct TransferRootBuilders;
class TransferServiceImpl;

// The one entry point of the transfer engine: assembles the engine once from a configuration
// and drives transfers by their id. Never throws for an unknown id (state Unknown, or false).
// Destroying it suspends every live transfer (their records stay, so a later service restores
// them by id) and then takes the engine apart.
//
// Thread-safety: every operation may be called from any thread; one service per process.
class TransferService : public TransferContract {
public:
    // Exceptions from assembling the engine propagate.
    TransferService(const TransferConfig& config, const TransferRootBuilders& roots);
    ~TransferService() override;
    TransferService(const TransferService&) = delete;
    TransferService& operator=(const TransferService&) = delete;

    TransferStatus InitializeTransfer(const std::string& partnerId, const std::string& packageId,
                                      const std::string& versionId) override;
    // The package's current version.
    TransferStatus InitializeTransfer(const std::string& partnerId,
                                      const std::string& packageId) override;
    bool CanTransferTo(const std::string& transferId, const std::string& path) const override;
    bool CopyFromSource(const std::string& transferId, const std::string& sourcePath,
                        const std::string& destPath) const override;
    TransferStatus StartTransfer(const std::string& transferId,
                                 const std::string& destPath) override;
    // Into the destination the transfer already has.
    TransferStatus StartTransfer(const std::string& transferId) override;
    TransferStatus GetTransferStatus(const std::string& transferId) const override;
    TransferStatus PauseTransfer(const std::string& transferId) override;
    TransferStatus ResumeTransfer(const std::string& transferId) override;
    TransferStatus RetryTransfer(const std::string& transferId) override;
    TransferStatus SuspendTransfer(const std::string& transferId) override;
    TransferStatus RestoreTransfer(const std::string& transferId) override;
    TransferStatus CancelTransfer(const std::string& transferId, bool deleteFiles) override;

    // The statistics of the transfer's download nodes as a JSON array, one object per node of
    // its node list ("Node", "Requests", "Errors", "Bytes", ...); "[]" before the node list is
    // known or for an unknown id.
    std::string GetNodeStatistics(const std::string& transferId) const;

    // Writes a failure of the program that drives the engine into the run's log, as a
    // "HostError" entry: what it was doing (`operation`) and what failed and why (`message`).
    void LogHostError(const std::string& operation, const std::string& message);

private:
    const std::unique_ptr<TransferServiceImpl> impl_;
};

}  // namespace pmx
