/*
 * Decides whether the mapped bytes of a chunk are the expected ones, by CRC-32 and, when the
 * transfer has a release document, by SHA-256 as well. A match is counted in the shared map data;
 * a mismatch is reported to whoever delivered the bytes and the chunk's counts are rolled back.
 * The same class runs before a download, to find chunks already on disk, and after one, and the
 * flag set by the two factories tells these cases apart.
 */
#include "engine/works/VerifyChunkWork.h"

#include <exception>
#include <utility>

#include <boost/property_tree/ptree.hpp>

#include "engine/analytics/WorkLogManager.h"
#include "engine/transfer/TransferErrorData.h"
#include "engine/transfer/TransferWorkInterface.h"
#include "engine/trust/ReleaseDocument.h"
#include "engine/trust/Sha256.h"
#include "engine/works/ChecksumStatusData.h"
#include "engine/works/TransferFileExceptionData.h"
#include "engine/works/TransferSharedFileData.h"
#include "engine/works/TransferSharedMapData.h"
#include "file/MemoryMappedData.h"

namespace pmx {
namespace {

// Adapts Sha256 to the plain callback ProcessAll takes; `state` must point to a live Sha256.
void FeedSha256(const uint8_t* bytes, uint64_t length, void* state) noexcept {
    static_cast<Sha256*>(state)->Update(bytes, length);
}

}  // namespace

std::shared_ptr<VerifyChunkWork> VerifyChunkWork::Create(
    const std::shared_ptr<TransferWorkInterface>& workInterface,
    std::shared_ptr<TransferSharedMapData> mapData) {
    return std::shared_ptr<VerifyChunkWork>(
        new VerifyChunkWork(workInterface, std::move(mapData), false));
}

std::shared_ptr<VerifyChunkWork> VerifyChunkWork::CreateBeforeDownload(
    const std::shared_ptr<TransferWorkInterface>& workInterface,
    std::shared_ptr<TransferSharedMapData> mapData) {
    return std::shared_ptr<VerifyChunkWork>(
        new VerifyChunkWork(workInterface, std::move(mapData), true));
}

VerifyChunkWork::VerifyChunkWork(const std::shared_ptr<TransferWorkInterface>& workInterface,
                                 std::shared_ptr<TransferSharedMapData> mapData,
                                 bool beforeDownload)
    : TransferWork(workInterface),
      SimpleWork(workInterface->Behavior().logManager.CompletionLogger(false)),
      mapData_(std::move(mapData)),
      beforeDownload_(beforeDownload) {}

// Failure means the bytes are not valid, while FatalError and RetryableError mean the check itself
// could not be done. Exceptions are turned into a status here, so none leaves this method.
WorkStatus VerifyChunkWork::ExecuteTask() {
    try {
        if (!mapData_->Map()) {
            return WorkStatus(WorkResult::FatalError,
                              TransferErrorData::Create(TransferError::UnknownError,
                                                        "VerifyChunkWork::ExecuteTask has no "
                                                        "shared map"));
        }
        // Returns before any hashing. Nothing has been delivered or counted for the chunk yet, so
        // there is also nothing to report or reset.
        if (beforeDownload_ && mapData_->FileData()->createdByOpen) {
            return WorkStatus(WorkResult::Failure);
        }
        return VerifyCrc32AndProgress();
    } catch (...) {
        return TransferFileExceptionData::ToWorkStatus(
            std::current_exception(), DestinationPath(mapData_->FileData()->filePath));
    }
}

WorkStatus VerifyChunkWork::VerifyCrc32AndProgress() {
    const uint32_t actual = mapData_->Map()->Crc32();
    // The SHA-256 is computed only after the CRC-32 has matched, which spares a second pass over
    // bytes already known to be wrong.
    if (actual == mapData_->ExpectedChecksum() && MatchesSignedSha256()) {
        CompleteProgress();
        return WorkStatus(WorkResult::Success);
    }
    // The deliverer is told first: the reset forgets who it was.
    mapData_->ReportMismatch();
    mapData_->Reset();
    return WorkStatus(
        WorkResult::Failure,
        ChecksumStatusData::Create(WorkInterface()->ParamsUnsafe().transferId, mapData_, actual));
}

bool VerifyChunkWork::MatchesSignedSha256() const {
    const std::shared_ptr<const ReleaseDocument> release = WorkInterface()->Release();
    // Without a release document there is no SHA-256 to compare, and the CRC-32 alone decides.
    if (!release) return true;
    const uint64_t chunkSize = release->Signed().chunkSize;
    // Also guards the division below against zero.
    if (chunkSize == 0) return false;
    // The chunk's index is its first byte divided by the chunk size: with a size of 1000, a chunk
    // starting at byte 3000 has index 3.
    const std::string* expected =
        release->ChunkSha256(mapData_->FileData()->filePath, mapData_->LowerBound() / chunkSize);
    // A chunk the document has no hash for counts as a mismatch, even though its CRC-32 was right.
    if (!expected) return false;
    // The same bytes the CRC-32 was computed over, so a node cannot pass one and fail the other.
    Sha256 digest;
    mapData_->Map()->ProcessAll(&FeedSha256, &digest);
    return digest.Finish() == *expected;
}

// Bytes that match before a download were already on disk, so the flag doubles as the in-place
// argument.
void VerifyChunkWork::CompleteProgress() { mapData_->CountVerified(beforeDownload_); }

void VerifyChunkWork::Describe(boost::property_tree::ptree& tree) const {
    tree.put("name", "VerifyChunkWork");
    DescribeTransfer(tree, true);
    mapData_->Describe(tree);
}

}  // namespace pmx
