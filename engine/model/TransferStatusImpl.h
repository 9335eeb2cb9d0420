#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>

#include "engine/model/TransferParams.h"
#include "engine/model/TransferProgressUpdater.h"
#include "engine/model/TransferStatus.h"
#include "platform/Mutex.h"
#include "platform/ThreadSafety.h"
#include "platform/Timestamp.h"

namespace pmx {

class PackageManifest;

// One transfer's progress and state record: byte counters fed by the works, the state the
// transfer writes, and the rate and time-remaining estimates of its snapshots.
//
// Thread-safety: the byte counters (TransferProgressUpdater) may be updated from any thread.
// Status() and ToTransferStatus() need the owning transfer's lock, which also serialises the
// estimators' state. The report reference points have mutexes of their own, so events of the
// same transfer may take them concurrently.
//
// `params` is not owned and must outlive this record; it is read live on every snapshot.
class TransferStatusImpl : public TransferProgressUpdater {
public:
    using Clock = std::function<Timestamp()>;

    TransferStatusImpl(const TransferParams& params, uint64_t windowSeconds, uint64_t holdMs,
                       Clock clock = &Timestamp::Now);
    TransferStatusImpl(const TransferStatusImpl&) = delete;
    TransferStatusImpl& operator=(const TransferStatusImpl&) = delete;

    // Takes the package's run path and total size into the base status.
    void Initialize(const PackageManifest& package);

    void AddProgress(const uint64_t& bytes) override;
    void RemoveProgress(const uint64_t& bytes) override;
    void AddVerified(const uint64_t& bytes) override;
    void RemoveVerified(const uint64_t& bytes) override;
    void AddTransferred(const uint64_t& bytes) override;
    void RemoveTransferred(const uint64_t& bytes) override;
    void AddInPlace(const uint64_t& bytes) override;
    void RemoveInPlace(const uint64_t& bytes) override;

    // The base status whose state, error, retryable flag, run path and total the transfer
    // writes; its ids and counters are replaced in every snapshot.
    TransferStatus& Status() { return status_; }
    const TransferStatus& Status() const { return status_; }

    // A snapshot with the live identity, counters and estimates. Advances the estimators.
    TransferStatus ToTransferStatus() const;

    // Milliseconds spent actively transferring, as accumulated by the snapshots so far.
    uint64_t ActiveMs() const { return activeMs_; }

    // Reference points of the transfer events: what happened since the previous report. The
    // Take forms move the reference point to now.
    uint64_t TakeTransferredSinceReport();
    uint64_t ActiveMsSinceReport() const;
    uint64_t TakeActiveMsSinceReport();

private:
    struct Sample {
        Timestamp at;
        uint64_t transferredBytes;
    };

    int32_t EstimateTimeRemaining(const TransferStatus& snapshot, Timestamp now) const;
    uint64_t EstimateTransferRate(const TransferStatus& snapshot, Timestamp now) const;
    void TakeSample(const TransferStatus& snapshot, Timestamp now) const;
    uint64_t DoneBytes(const TransferStatus& snapshot) const;

    // Constant after construction.
    const TransferParams& params_;
    const uint64_t windowSeconds_;
    const uint64_t holdMs_;
    const Clock clock_;

    // Guarded by the transfer's lock.
    TransferStatus status_;

    std::atomic<uint64_t> progressBytes_{0};
    std::atomic<uint64_t> verifiedBytes_{0};
    std::atomic<uint64_t> transferredBytes_{0};
    std::atomic<uint64_t> inPlaceBytes_{0};

    Mutex transferredReportMutex_;
    uint64_t transferredAtReport_ PMX_GUARDED_BY(transferredReportMutex_) = 0;

    mutable std::atomic<uint64_t> activeMs_{0};

    mutable Mutex activeReportMutex_;
    uint64_t activeMsAtReport_ PMX_GUARDED_BY(activeReportMutex_) = 0;

    // Estimator state, guarded by the transfer's lock.
    mutable std::deque<Sample> samples_;
    mutable bool lastSampleActive_ = false;
    mutable int32_t lastEstimate_ = -1;
    mutable uint64_t lastEstimateAt_ = 0;
};

}  // namespace pmx
