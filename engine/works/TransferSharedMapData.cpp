/*
 * Keeps one chunk's bounds, map and buffer slot, together with its own tally of what it has added
 * to the transfer-wide progress. CountReceived and CountVerified change the tally and the shared
 * updater by the same amounts, and Reset uses the tally to subtract them again. Code that touches
 * the updater for this chunk without updating the tally would break that balance.
 */
#include "engine/works/TransferSharedMapData.h"

#include <utility>

#include <boost/property_tree/ptree.hpp>

#include "engine/manifest/FileManifest.h"
#include "engine/model/TransferProgressUpdater.h"
#include "engine/works/TransferSharedFileData.h"
#include "file/MemoryMappedData.h"

namespace pmx {

std::shared_ptr<TransferSharedMapData> TransferSharedMapData::Create(
    std::shared_ptr<const TransferSharedFileData> fileData, uint64_t lowerBound,
    uint64_t upperBound, uint32_t expectedChecksum,
    std::shared_ptr<TransferProgressUpdater> progress) {
    return std::make_shared<TransferSharedMapData>(std::move(fileData), lowerBound, upperBound,
                                                   expectedChecksum, std::move(progress));
}

TransferSharedMapData::TransferSharedMapData(std::shared_ptr<const TransferSharedFileData> fileData,
                                             uint64_t lowerBound, uint64_t upperBound,
                                             uint32_t expectedChecksum,
                                             std::shared_ptr<TransferProgressUpdater> progress)
    : fileData_(std::move(fileData)),
      lowerBound_(lowerBound),
      upperBound_(upperBound),
      expectedChecksum_(expectedChecksum),
      progress_(std::move(progress)) {}

TransferSharedMapData::~TransferSharedMapData() = default;

void TransferSharedMapData::Reset() {
    if (map_) map_->SetPointer(lowerBound_);
    // Each amount is taken back before its counter is cleared below. If 40 bytes arrived and the
    // attempt failed, this removes 40 from progress and 40 from transferred. After a successful
    // verification the pending count is zero, so a later reset leaves the transferred total alone.
    if (fileProgressBytes_ != 0) progress_->RemoveProgress(fileProgressBytes_);
    if (verifiedBytes_ != 0) progress_->RemoveVerified(verifiedBytes_);
    if (pendingTransferredBytes_ != 0) progress_->RemoveTransferred(pendingTransferredBytes_);
    if (inPlaceBytes_ != 0) progress_->RemoveInPlace(inPlaceBytes_);
    fileProgressBytes_ = 0;
    verifiedBytes_ = 0;
    inPlaceBytes_ = 0;
    pendingTransferredBytes_ = 0;
    mismatchListener_ = nullptr;
}

void TransferSharedMapData::CountReceived(uint64_t bytes) {
    if (bytes == 0) return;
    fileProgressBytes_ += bytes;
    pendingTransferredBytes_ += bytes;
    progress_->AddProgress(bytes);
    progress_->AddTransferred(bytes);
}

// Adds just the difference to the full length, so calling it twice counts once. For bounds 0 to 99
// with 60 bytes received, progress grows by 40 and verified by 100; a second call adds nothing.
// With `inPlace` and nothing received, progress, verified and in-place each grow by 100.
void TransferSharedMapData::CountVerified(bool inPlace) {
    const uint64_t length = Length();
    if (fileProgressBytes_ < length) progress_->AddProgress(length - fileProgressBytes_);
    if (fileProgressBytes_ > length) progress_->RemoveProgress(fileProgressBytes_ - length);
    fileProgressBytes_ = length;
    if (verifiedBytes_ < length) progress_->AddVerified(length - verifiedBytes_);
    verifiedBytes_ = length;
    // Clearing without RemoveTransferred is what accepts the downloaded bytes: they stay in the
    // transferred total even if the chunk is reset later.
    pendingTransferredBytes_ = 0;
    if (inPlace && inPlaceBytes_ < length) progress_->AddInPlace(length - inPlaceBytes_);
    if (inPlace) inPlaceBytes_ = length;
}

void TransferSharedMapData::SetMismatchListener(std::function<void()> listener) {
    mismatchListener_ = std::move(listener);
}

void TransferSharedMapData::ReportMismatch() {
    // Moved out and cleared before the call, so a second report, even one made from inside the
    // listener, finds nothing to call. The explicit nullptr is needed because a moved-from
    // std::function is left in an unspecified state.
    std::function<void()> listener = std::move(mismatchListener_);
    mismatchListener_ = nullptr;
    if (listener) listener();
}

void TransferSharedMapData::Describe(boost::property_tree::ptree& tree) const {
    fileData_->Describe(tree);
    tree.put("lowerBound", lowerBound_);
    tree.put("upperBound", upperBound_);
    tree.put("expectedChecksum", FileManifest::ChecksumToHexString(expectedChecksum_));
    // Relaxed is enough: the log needs a whole value, not an order relative to other fields.
    tree.put("fileProgressBytes", fileProgressBytes_.load(std::memory_order_relaxed));
}

void TransferSharedMapData::SetMap(std::shared_ptr<file::MemoryMappedData> map) {
    map_ = std::move(map);
}

// The counts are left as they are, so a verified chunk stays counted after its map is gone.
void TransferSharedMapData::DropMap() {
    map_.reset();
    reservation_.reset();
}

void TransferSharedMapData::SetReservation(
    std::unique_ptr<file::ChunkBufferPool::Slot> reservation) {
    reservation_ = std::move(reservation);
}

std::unique_ptr<file::ChunkBufferPool::Slot> TransferSharedMapData::TakeReservation() {
    // Leaves the member null, so a second call returns null until another slot is set.
    return std::move(reservation_);
}

std::string TransferSharedMapData::Name() const {
    return "bytes " + std::to_string(lowerBound_) + "-" + std::to_string(upperBound_) + " of '" +
           fileData_->filePath + "'";
}

}  // namespace pmx
