#pragma once

#include <memory>

#include "engine/transfer/TransferWork.h"
#include "engine/work/SimpleWork.h"

namespace pmx {

class TransferSharedMapData;

// Compares a mapped chunk's CRC-32 with the manifest's and, when the package came with a
// verified release document, its SHA-256 with the signed one: failing either is a mismatch. A match
// counts the chunk as progressed and verified (exactly once, whatever an attempt counted); a
// mismatch tells whoever delivered the bytes, takes back what the chunk counted and fails with
// ChecksumStatusData. Used before a download (to skip a chunk already valid on disk), after each
// download attempt, and to verify files in place. Thread-safety as SimpleWork; the task reads
// memory only, so InterruptTask does nothing.
class VerifyChunkWork : public TransferWork, public SimpleWork {
public:
    using SimpleWork::Describe;

    static std::shared_ptr<VerifyChunkWork> Create(
        const std::shared_ptr<TransferWorkInterface>& workInterface,
        std::shared_ptr<TransferSharedMapData> mapData);
    // The check before a download: in a file this run created and reserved no chunk is on disk,
    // so it fails at once (without payload) instead of reading zeros.
    static std::shared_ptr<VerifyChunkWork> CreateBeforeDownload(
        const std::shared_ptr<TransferWorkInterface>& workInterface,
        std::shared_ptr<TransferSharedMapData> mapData);

    WorkStatus ExecuteTask() override;
    void InterruptTask() override {}
    // "name", the transfer id, then the chunk.
    void Describe(boost::property_tree::ptree& tree) const override;

    WorkStatus VerifyCrc32AndProgress();
    void CompleteProgress();

private:
    VerifyChunkWork(const std::shared_ptr<TransferWorkInterface>& workInterface,
                    std::shared_ptr<TransferSharedMapData> mapData, bool beforeDownload);

    // True without a release document; false for a chunk the document does not list.
    bool MatchesSignedSha256() const;

    const std::shared_ptr<TransferSharedMapData> mapData_;
    const bool beforeDownload_;
};

}  // namespace pmx
