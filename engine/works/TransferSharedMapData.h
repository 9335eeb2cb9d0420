#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include <boost/property_tree/ptree_fwd.hpp>

#include "file/ChunkBufferPool.h"

namespace pmx {

namespace file {
class MemoryMappedData;
}  // namespace file
class TransferProgressUpdater;
class TransferSharedFileData;

// One chunk of a destination file, shared by every work of the chunk: its bounds and expected
// CRC-32 from the manifest, the window onto its bytes while it is mapped, and what the chunk
// has counted in the transfer's progress record. Keeping the chunk's own counts lets every
// reset take back exactly what the chunk added, so a chunk retried or verified again never
// counts twice.
//
// Thread-safety: none, but Describe, which the log pool calls while a work of the chunk may
// run. The works of one chunk run one after another, so one thread at a time.
class TransferSharedMapData {
public:
    static std::shared_ptr<TransferSharedMapData> Create(
        std::shared_ptr<const TransferSharedFileData> fileData, uint64_t lowerBound,
        uint64_t upperBound, uint32_t expectedChecksum,
        std::shared_ptr<TransferProgressUpdater> progress);

    TransferSharedMapData(std::shared_ptr<const TransferSharedFileData> fileData,
                          uint64_t lowerBound, uint64_t upperBound, uint32_t expectedChecksum,
                          std::shared_ptr<TransferProgressUpdater> progress);
    virtual ~TransferSharedMapData();
    TransferSharedMapData(const TransferSharedMapData&) = delete;
    TransferSharedMapData& operator=(const TransferSharedMapData&) = delete;

    // Rewinds the map (if any) to the chunk's first byte and takes back everything the chunk
    // counted: progress, verified bytes, and bytes of an attempt not yet accepted. Report a
    // mismatch before resetting: the reset forgets who delivered the bytes.
    void Reset();
    // A writer accepted `bytes` of a download attempt.
    void CountReceived(uint64_t bytes);
    // The chunk's bytes match its checksum: it counts exactly its length as progress and as
    // verified (once), and the attempt's downloaded bytes are accepted. `inPlace`: they were on
    // disk before any download, and count as in place too.
    void CountVerified(bool inPlace);

    // Whoever delivered the bytes of the current attempt hears when they fail their checksum,
    // so a node that serves corrupted bytes fast is not rewarded. The listener is dropped on
    // every reset and once it has been told.
    void SetMismatchListener(std::function<void()> listener);
    void ReportMismatch();

    // The file's keys, "lowerBound", "upperBound", "expectedChecksum" (hexadecimal) and
    // "fileProgressBytes".
    void Describe(boost::property_tree::ptree& tree) const;

    const std::shared_ptr<const TransferSharedFileData>& FileData() const { return fileData_; }
    // For people: "bytes <lower>-<upper> of '<file>'".
    std::string Name() const;
    uint64_t LowerBound() const { return lowerBound_; }
    uint64_t UpperBound() const { return upperBound_; }
    uint64_t Length() const { return upperBound_ - lowerBound_ + 1; }
    uint32_t ExpectedChecksum() const { return expectedChecksum_; }
    const std::shared_ptr<TransferProgressUpdater>& Progress() const { return progress_; }

    // Empty until the chunk is mapped; emptied on release.
    const std::shared_ptr<file::MemoryMappedData>& Map() const { return map_; }
    void SetMap(std::shared_ptr<file::MemoryMappedData> map);
    // Drops the map and any buffer reservation.
    void DropMap();

    // A slot of the chunk-buffer pool kept for this chunk since it was started, for its map.
    void SetReservation(std::unique_ptr<file::ChunkBufferPool::Slot> reservation);
    std::unique_ptr<file::ChunkBufferPool::Slot> TakeReservation();

    // Bytes of this chunk currently counted as progress.
    uint64_t FileProgressBytes() const { return fileProgressBytes_; }
    uint64_t VerifiedBytes() const { return verifiedBytes_; }
    uint64_t InPlaceBytes() const { return inPlaceBytes_; }
    // Bytes of the current attempt counted as transferred and not yet accepted.
    uint64_t PendingTransferredBytes() const { return pendingTransferredBytes_; }

private:
    // Constant after construction.
    const std::shared_ptr<const TransferSharedFileData> fileData_;
    const uint64_t lowerBound_;
    const uint64_t upperBound_;
    const uint32_t expectedChecksum_;
    const std::shared_ptr<TransferProgressUpdater> progress_;

    std::shared_ptr<file::MemoryMappedData> map_;
    std::unique_ptr<file::ChunkBufferPool::Slot> reservation_;
    // Atomic for Describe only.
    std::atomic<uint64_t> fileProgressBytes_{0};
    uint64_t verifiedBytes_ = 0;
    uint64_t inPlaceBytes_ = 0;
    uint64_t pendingTransferredBytes_ = 0;
    std::function<void()> mismatchListener_;
};

}  // namespace pmx
