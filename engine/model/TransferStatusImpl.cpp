/*
 * Keeps one transfer's byte counters and turns them into snapshots with a rate and a time
 * estimate. Works change the atomic counters at any moment; a snapshot copies the base status,
 * loads the counters and then runs both estimators on one clock reading. The estimators advance
 * only when a snapshot is taken: each sample it adds is the starting point from which the next
 * snapshot measures active time. Separate reference points turn the running totals into per-report
 * differences.
 */
#include "engine/model/TransferStatusImpl.h"

#include <limits>
#include <utility>

#include "engine/manifest/PackageManifest.h"
#include "platform/UniqueLock.h"

namespace pmx {
namespace {

// Decides both whether time counts as active and whether an estimate may be held, so a pause or an
// error, even a retryable one, stops the active clock.
bool IsHealthyTransferring(const TransferStatus& status) {
    return status.state == TransferState::Transferring && status.error == TransferError::None;
}

// ceil(remaining * activeMs / (done * 1000)) without overflow, capped at the largest int32.
int32_t RemainingSeconds(uint64_t remaining, uint64_t activeMs, uint64_t done) {
    using Wide = unsigned __int128;
    // The product is formed in 128 bits because 64 can be too few: 10^12 bytes remaining times
    // 10^8 ms is 10^20, above the 64-bit limit of about 1.8 × 10^19.
    const Wide numerator = static_cast<Wide>(remaining) * activeMs;
    const Wide denominator = static_cast<Wide>(done) * 1000;
    // Adding denominator - 1 rounds up: 1000 bytes remaining after 3000 bytes in 10000 ms gives
    // 10,000,000 / 3,000,000, reported as 4 seconds. The caller has already ruled out done == 0,
    // which would divide by zero.
    const Wide seconds = (numerator + denominator - 1) / denominator;
    const Wide cap = std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(seconds < cap ? seconds : cap);
}

}  // namespace

TransferStatusImpl::TransferStatusImpl(const TransferParams& params, uint64_t windowSeconds,
                                       uint64_t holdMs, Clock clock)
    : params_(params),
      windowSeconds_(windowSeconds),
      holdMs_(holdMs),
      clock_(std::move(clock)),
      status_(params.transferId, TransferState::Initializing) {}

void TransferStatusImpl::Initialize(const PackageManifest& package) {
    status_.runPath = package.RunPath();
    status_.totalBytes = package.TotalFileSize();
}

void TransferStatusImpl::AddProgress(const uint64_t& bytes) { progressBytes_ += bytes; }

// Must take back only what was added before: the counter is unsigned, so removing more would wrap
// to a huge value.
void TransferStatusImpl::RemoveProgress(const uint64_t& bytes) { progressBytes_ -= bytes; }

void TransferStatusImpl::AddVerified(const uint64_t& bytes) { verifiedBytes_ += bytes; }

void TransferStatusImpl::RemoveVerified(const uint64_t& bytes) { verifiedBytes_ -= bytes; }

void TransferStatusImpl::AddTransferred(const uint64_t& bytes) { transferredBytes_ += bytes; }

void TransferStatusImpl::RemoveTransferred(const uint64_t& bytes) { transferredBytes_ -= bytes; }

void TransferStatusImpl::AddInPlace(const uint64_t& bytes) { inPlaceBytes_ += bytes; }

void TransferStatusImpl::RemoveInPlace(const uint64_t& bytes) { inPlaceBytes_ -= bytes; }

// The counters are loaded one after another while works may still change them, so they need not
// describe exactly the same instant.
TransferStatus TransferStatusImpl::ToTransferStatus() const {
    TransferStatus snapshot = status_;
    snapshot.transferId = params_.transferId;
    snapshot.partnerId = params_.partnerId;
    snapshot.packageId = params_.packageId;
    snapshot.versionId = params_.versionId;
    snapshot.destPath = params_.destPath;
    // The run path is handed out only once the transfer is completed.
    if (snapshot.state != TransferState::Completed) snapshot.runPath.clear();
    snapshot.transferredBytes = transferredBytes_;
    snapshot.progressBytes = progressBytes_;
    snapshot.verifiedBytes = verifiedBytes_;
    snapshot.inPlaceBytes = inPlaceBytes_;
    const Timestamp now = clock_();
    // The time estimate must see the samples before this snapshot adds its own.
    snapshot.secondsRemaining = EstimateTimeRemaining(snapshot, now);
    snapshot.bytesPerSecond = EstimateTransferRate(snapshot, now);
    return snapshot;
}

uint64_t TransferStatusImpl::TakeTransferredSinceReport() {
    const UniqueLock<Mutex> lock(transferredReportMutex_);
    // Loaded once, so that the difference and the new reference point agree even if a work adds
    // bytes meanwhile. With a reference of 100, a count of 80 reports 0 and leaves the reference
    // alone; a later count of 130 reports 30.
    const uint64_t current = transferredBytes_;
    // Bytes taken back after a report were reported already: report nothing until the count
    // passes the reference point again.
    if (current <= transferredAtReport_) return 0;
    const uint64_t delta = current - transferredAtReport_;
    transferredAtReport_ = current;
    return delta;
}

uint64_t TransferStatusImpl::ActiveMsSinceReport() const {
    const UniqueLock<Mutex> lock(activeReportMutex_);
    return activeMs_ - activeMsAtReport_;
}

uint64_t TransferStatusImpl::TakeActiveMsSinceReport() {
    const UniqueLock<Mutex> lock(activeReportMutex_);
    const uint64_t current = activeMs_;
    // Active time has no Remove counterpart, so this needs no check like the one for transferred
    // bytes.
    const uint64_t delta = current - activeMsAtReport_;
    activeMsAtReport_ = current;
    return delta;
}

// Picks the bytes that measure the speed. Chunks already in place are left out of a download's
// figure, since they cost no network time and would make the estimate too short.
uint64_t TransferStatusImpl::DoneBytes(const TransferStatus& snapshot) const {
    switch (params_.mode) {
        case TransferMode::Download:
            return snapshot.transferredBytes;
        case TransferMode::Verification:
            return snapshot.verifiedBytes;
    }
    // Reached only for a value outside the enum; 0 makes the time estimate unknown.
    return 0;
}

// The remaining bytes at the average speed of the whole active period, not the recent rate.
int32_t TransferStatusImpl::EstimateTimeRemaining(const TransferStatus& snapshot,
                                                  Timestamp now) const {
    const uint64_t done = DoneBytes(snapshot);
    // Clamped to 0 because the unsigned subtraction would wrap if progress ever exceeded the
    // total.
    const uint64_t remaining = snapshot.progressBytes < snapshot.totalBytes
                                   ? snapshot.totalBytes - snapshot.progressBytes
                                   : 0;
    // Only time since a sample taken while healthy and transferring counts as active.
    if (done != 0 && IsHealthyTransferring(snapshot) && !samples_.empty() && lastSampleActive_) {
        activeMs_ += now - samples_.back().at;
    }
    const uint64_t activeMs = activeMs_;
    // Until a full window of active time has passed the average is too unsteady to show, so the
    // answer is -1, unknown.
    if (done == 0 || activeMs < windowSeconds_ * 1000) return -1;
    // Holds the last figure so that it does not jump at every snapshot. With a hold of 5000 ms and
    // an estimate made at 20000 ms of active time, the next one is made at 25000 ms.
    if (IsHealthyTransferring(snapshot) && activeMs < lastEstimateAt_ + holdMs_) {
        return lastEstimate_;
    }
    lastEstimate_ = RemainingSeconds(remaining, activeMs, done);
    lastEstimateAt_ = activeMs;
    return lastEstimate_;
}

uint64_t TransferStatusImpl::EstimateTransferRate(const TransferStatus& snapshot,
                                                  Timestamp now) const {
    const bool transferring = snapshot.state == TransferState::Transferring ||
                              snapshot.state == TransferState::TransferringPaused;
    // Sampling goes on through pauses and retryable errors, so the unchanged byte count pulls the
    // rate down to 0. In other states no sample is added and the rate comes from the samples
    // already kept.
    if (transferring && (snapshot.error == TransferError::None || snapshot.retryable)) {
        TakeSample(snapshot, now);
    }
    if (samples_.size() < 2) return 0;
    const Sample& oldest = samples_.front();
    const Sample& newest = samples_.back();
    const uint64_t bytes = newest.transferredBytes > oldest.transferredBytes
                               ? newest.transferredBytes - oldest.transferredBytes
                               : 0;
    // Never divide by less than the window: an early burst must not look like the steady rate.
    uint64_t seconds = (newest.at - oldest.at) / 1000;
    // With a 10 s window, 5,000,000 bytes in the first 2 s give 500,000 bytes per second, not
    // 2,500,000.
    if (seconds < windowSeconds_) seconds = windowSeconds_;
    if (seconds < 1) seconds = 1;
    return bytes / seconds;
}

void TransferStatusImpl::TakeSample(const TransferStatus& snapshot, Timestamp now) const {
    samples_.push_back({now, snapshot.transferredBytes});
    // Drops the oldest sample only when the second oldest already spans the window, so the span
    // stays at least one window long once enough time has passed. With a 10 s window and samples
    // at 0, 4, 9 and 15 s, the one at 0 goes and the one at 4 stays.
    while (samples_.size() >= 3 && (now - samples_[1].at) / 1000 >= windowSeconds_) {
        samples_.pop_front();
    }
    // Read by the next snapshot, which counts the time since this sample as active only if this is
    // true.
    lastSampleActive_ = IsHealthyTransferring(snapshot);
}

}  // namespace pmx
