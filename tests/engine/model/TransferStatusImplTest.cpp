#include <chrono>
#include <cstdint>
#include <limits>
#include <thread>
#include <vector>

#include <boost/property_tree/ptree.hpp>
#include <gtest/gtest.h>

#include "engine/manifest/StandardPackageManifest.h"
#include "engine/model/TransferStatusImpl.h"

namespace pmx {
namespace {

constexpr uint64_t kMiB = 1024 * 1024;

// A transfer's record on a hand-driven clock, so the estimators run without sleeping.
class TransferStatusImplTest : public ::testing::Test {
protected:
    TransferStatusImplTest() { params_.transferId = "t-1"; }

    TransferStatusImpl& Make(uint64_t windowSeconds, uint64_t holdMs) {
        record_ = std::make_unique<TransferStatusImpl>(params_, windowSeconds, holdMs,
                                                       [this] { return Now(); });
        return *record_;
    }

    Timestamp Now() const {
        return Timestamp(Timestamp::Clock::time_point(std::chrono::milliseconds(nowMs_)));
    }

    void StartTransferring(uint64_t totalBytes) {
        record_->Status().state = TransferState::Transferring;
        record_->Status().totalBytes = totalBytes;
    }

    // The clock moves to `atMs`, `bytes` more arrive (downloaded and counted), then a snapshot.
    TransferStatus At(uint64_t atMs, uint64_t bytes = 0) {
        nowMs_ = atMs;
        record_->AddTransferred(bytes);
        record_->AddProgress(bytes);
        return record_->ToTransferStatus();
    }

    TransferParams params_;
    uint64_t nowMs_ = 1000000;  // far from the clock's epoch
    std::unique_ptr<TransferStatusImpl> record_;
};

TEST_F(TransferStatusImplTest, SnapshotReadsLiveIdentityAndCounters) {
    TransferStatusImpl& record = Make(10, 500);
    EXPECT_EQ(record.Status().state, TransferState::Initializing);
    params_.SetPartnerId("p").SetPackageId("pkg").SetVersionId("v");
    params_.destPath = "/dest";
    record.Status().runPath = "App.tar";
    record.AddProgress(30);
    record.RemoveProgress(10);
    record.AddVerified(7);
    record.AddTransferred(5);

    TransferStatus snapshot = record.ToTransferStatus();
    EXPECT_EQ(snapshot.transferId, "t-1");
    EXPECT_EQ(snapshot.partnerId, "p");
    EXPECT_EQ(snapshot.packageId, "pkg");
    EXPECT_EQ(snapshot.versionId, "v");
    EXPECT_EQ(snapshot.destPath, "/dest");
    EXPECT_EQ(snapshot.progressBytes, 20u);
    EXPECT_EQ(snapshot.verifiedBytes, 7u);
    EXPECT_EQ(snapshot.transferredBytes, 5u);
    EXPECT_EQ(snapshot.runPath, "") << "the run path shows only once completed";
    EXPECT_EQ(snapshot.secondsRemaining, -1);

    record.Status().state = TransferState::Completed;
    EXPECT_EQ(record.ToTransferStatus().runPath, "App.tar");
}

TEST_F(TransferStatusImplTest, InitializeTakesRunPathAndTotalSize) {
    boost::property_tree::ptree tree;
    tree.put("package.id", "pkg");
    tree.put("package.name", "Package");
    tree.put("package.partnerId", "partner");
    tree.put("package.versionId", "v1");
    tree.put("package.run", "bin/run");
    boost::property_tree::ptree& files = tree.put_child("package.files", {});
    struct File {
        const char* path;
        const char* size;
        const char* checksums;
    } fileEntries[] = {
        {"bin/run", "10", "0000000a0000000b0000000c"},
        {"data/a", "4", "0000000d"},
        {"data/empty", "0", ""},
    };
    for (const auto& entry : fileEntries) {
        boost::property_tree::ptree file;
        file.put("path", entry.path);
        file.put("chunksize", "4");
        file.put("size", entry.size);
        file.put("checksums", entry.checksums);
        files.add_child("file", file);
    }
    StandardPackageManifest package;
    package.Read(tree);

    TransferStatusImpl& record = Make(10, 500);
    record.Initialize(package);
    EXPECT_EQ(record.Status().runPath, "bin/run");
    EXPECT_EQ(record.Status().totalBytes, 14u);
    EXPECT_EQ(record.ToTransferStatus().totalBytes, 14u);
}

// 1 MiB in the first 2 seconds is not 512 KiB/s: the divisor is never below the window.
TEST_F(TransferStatusImplTest, RateDivisorNeverBelowWindow) {
    Make(10, 500);
    StartTransferring(100 * kMiB);
    EXPECT_EQ(At(nowMs_).bytesPerSecond, 0u) << "one sample is no rate";
    const uint64_t start = nowMs_;
    EXPECT_EQ(At(start + 2000, kMiB).bytesPerSecond, kMiB / 10);
    // Past the window the oldest sample slides out: (4 MiB - 1 MiB) over the 18 s since t=2 s.
    EXPECT_EQ(At(start + 20000, 3 * kMiB).bytesPerSecond, 3 * kMiB / 18);
}

TEST_F(TransferStatusImplTest, RateOverShortWindowIsAtLeastOneSecond) {
    Make(0, 500);
    StartTransferring(kMiB);
    At(nowMs_);
    EXPECT_EQ(At(nowMs_ + 300, 1000).bytesPerSecond, 1000u);
}

// Which snapshots add a rate sample: a second sample 20 s after a healthy one gives a rate.
TEST_F(TransferStatusImplTest, SamplesOnlyWhileTransferringAndNotFailedForGood) {
    struct Case {
        TransferState state;
        TransferError error;
        bool retryable;
        bool sampled;
    } cases[] = {
        {TransferState::Transferring, TransferError::None, false, true},
        {TransferState::TransferringPaused, TransferError::None, false, true},
        {TransferState::Transferring, TransferError::NetworkError, true, true},
        {TransferState::TransferringPaused, TransferError::NetworkError, true, true},
        {TransferState::Transferring, TransferError::NetworkError, false, false},
        {TransferState::Initialized, TransferError::None, false, false},
        {TransferState::Suspended, TransferError::None, false, false},
        {TransferState::Completed, TransferError::None, false, false},
        {TransferState::Canceled, TransferError::None, false, false},
        {TransferState::Unknown, TransferError::None, false, false},
    };
    for (const auto& c : cases) {
        Make(10, 500);
        StartTransferring(100 * kMiB);
        At(nowMs_);
        record_->Status().state = c.state;
        record_->Status().error = c.error;
        record_->Status().retryable = c.retryable;
        const uint64_t rate = At(nowMs_ + 20000, 20 * kMiB).bytesPerSecond;
        EXPECT_EQ(rate, c.sampled ? kMiB : 0u) << "state " << int(c.state) << " error "
                                               << int(c.error) << " retryable " << c.retryable;
    }
}

TEST_F(TransferStatusImplTest, TimeRemainingWaitsForWindowOfActiveTransfer) {
    Make(10, 500);
    StartTransferring(100 * kMiB);
    const uint64_t start = nowMs_;
    // Ten seconds without a byte are not active time.
    for (uint64_t s = 0; s <= 10; ++s) EXPECT_EQ(At(start + s * 1000).secondsRemaining, -1);
    EXPECT_EQ(record_->ActiveMs(), 0u);

    const uint64_t from = start + 10000;
    for (uint64_t s = 1; s < 10; ++s) {
        EXPECT_EQ(At(from + s * 1000, kMiB).secondsRemaining, -1) << s;
    }
    // 10 MiB in 10 active seconds; 90 MiB remain at that average.
    TransferStatus snapshot = At(from + 10000, kMiB);
    EXPECT_EQ(record_->ActiveMs(), 10000u);
    EXPECT_EQ(snapshot.secondsRemaining, 90);
}

TEST_F(TransferStatusImplTest, EstimateIsHeldForHoldTime) {
    Make(10, 500);
    StartTransferring(100 * kMiB);
    const uint64_t start = nowMs_;
    At(start);
    EXPECT_EQ(At(start + 10000, 10 * kMiB).secondsRemaining, 90);
    // Much faster now, but the estimate stays for 500 ms of active time.
    EXPECT_EQ(At(start + 10100, 10 * kMiB).secondsRemaining, 90);
    EXPECT_EQ(At(start + 10400, 10 * kMiB).secondsRemaining, 90);
    // 60 MiB remain after 40 MiB in 10.5 s: ceil(60 * 10500 / (40 * 1000)) = 16.
    EXPECT_EQ(At(start + 10500, 10 * kMiB).secondsRemaining, 16);
}

TEST_F(TransferStatusImplTest, EstimateIsNotHeldWhilePaused) {
    Make(10, 500);
    StartTransferring(100 * kMiB);
    const uint64_t start = nowMs_;
    At(start);
    EXPECT_EQ(At(start + 10000, 10 * kMiB).secondsRemaining, 90);
    record_->Status().state = TransferState::TransferringPaused;
    // Bytes of works still in flight land while paused; the estimate follows at once.
    EXPECT_EQ(At(start + 10100, 10 * kMiB).secondsRemaining, 40);
}

TEST_F(TransferStatusImplTest, PausedTransferSamplesWithoutActiveTime) {
    Make(10, 500);
    StartTransferring(100 * kMiB);
    const uint64_t start = nowMs_;
    for (uint64_t s = 0; s <= 10; ++s) At(start + s * 1000, s == 0 ? 0 : kMiB);
    EXPECT_EQ(record_->ActiveMs(), 10000u);

    record_->Status().state = TransferState::TransferringPaused;
    TransferStatus snapshot = At(start + 11000);
    for (uint64_t s = 12; s <= 40; ++s) snapshot = At(start + s * 1000);
    EXPECT_EQ(record_->ActiveMs(), 10000u);
    EXPECT_EQ(snapshot.bytesPerSecond, 0u) << "the paused samples slid the window past the bytes";
    EXPECT_EQ(snapshot.secondsRemaining, 90);

    // The paused gap before the first snapshot after resuming is not active time either.
    record_->Status().state = TransferState::Transferring;
    At(start + 41000);
    EXPECT_EQ(record_->ActiveMs(), 10000u);
    At(start + 42000, kMiB);
    EXPECT_EQ(record_->ActiveMs(), 11000u);
}

TEST_F(TransferStatusImplTest, DoneBytesFollowTheMode) {
    struct Case {
        TransferMode mode;
        int32_t expected;
    } cases[] = {
        // 50 of 100 bytes left after 2 active seconds: at 50 bytes done 2 s, at 25 bytes 4 s.
        {TransferMode::Download, 2},
        {TransferMode::Verification, 4},
        // Nothing counts as done, so no time is active and nothing is known.
        {static_cast<TransferMode>(7), -1},
    };
    for (const auto& c : cases) {
        params_.mode = c.mode;
        Make(1, 0);
        StartTransferring(100);
        At(nowMs_);
        record_->AddProgress(50);
        record_->AddTransferred(50);
        record_->AddVerified(25);
        At(nowMs_ + 1000);
        EXPECT_EQ(At(nowMs_ + 1000).secondsRemaining, c.expected) << int(c.mode);
    }
}

TEST_F(TransferStatusImplTest, HugeEstimateIsCappedWithoutOverflow) {
    Make(1, 0);
    StartTransferring(uint64_t{1} << 62);
    At(nowMs_);
    EXPECT_EQ(At(nowMs_ + 1000, 1).secondsRemaining, std::numeric_limits<int32_t>::max());
    // remaining * activeMs exceeds 64 bits here; the result must still be exact.
    record_->Status().totalBytes = uint64_t{1} << 62;
    TransferStatus snapshot = At(nowMs_ + 9000, (uint64_t{1} << 60) - 1);
    EXPECT_EQ(snapshot.secondsRemaining, 30);
}

TEST_F(TransferStatusImplTest, ReportsCarryWhatHappenedSinceThePreviousReport) {
    Make(1, 500);
    StartTransferring(100 * kMiB);
    At(nowMs_);
    At(nowMs_ + 4000, 3 * kMiB);
    EXPECT_EQ(record_->ActiveMsSinceReport(), 4000u);
    EXPECT_EQ(record_->TakeTransferredSinceReport(), 3 * kMiB);
    EXPECT_EQ(record_->TakeActiveMsSinceReport(), 4000u);
    EXPECT_EQ(record_->ActiveMsSinceReport(), 0u);
    // Nothing happened in between: both deltas are zero.
    EXPECT_EQ(record_->TakeTransferredSinceReport(), 0u);
    EXPECT_EQ(record_->TakeActiveMsSinceReport(), 0u);

    At(nowMs_ + 1500, kMiB);
    EXPECT_EQ(record_->TakeTransferredSinceReport(), kMiB);
    EXPECT_EQ(record_->TakeActiveMsSinceReport(), 1500u);
}

// A rejected download attempt takes its bytes back after they were reported: they are not
// reported again, and no report goes negative or wraps around.
TEST_F(TransferStatusImplTest, BytesTakenBackAfterAReportAreNotReportedTwice) {
    Make(1, 500);
    record_->AddTransferred(3 * kMiB);
    EXPECT_EQ(record_->TakeTransferredSinceReport(), 3 * kMiB);

    record_->RemoveTransferred(kMiB);
    EXPECT_EQ(record_->ToTransferStatus().transferredBytes, 2 * kMiB);
    EXPECT_EQ(record_->TakeTransferredSinceReport(), 0u);
    // The chunk downloaded again: only what passes the reported amount is new.
    record_->AddTransferred(kMiB / 2);
    EXPECT_EQ(record_->TakeTransferredSinceReport(), 0u);
    record_->AddTransferred(kMiB);
    EXPECT_EQ(record_->TakeTransferredSinceReport(), kMiB / 2);
    EXPECT_EQ(record_->TakeTransferredSinceReport(), 0u);
}

TEST_F(TransferStatusImplTest, CountersTakeConcurrentUpdates) {
    TransferStatusImpl& record = Make(10, 500);
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t) {
        workers.emplace_back([&record] {
            for (int i = 0; i < 10000; ++i) {
                record.AddTransferred(3);
                record.AddProgress(2);
                record.RemoveProgress(1);
                record.AddVerified(1);
            }
        });
    }
    for (auto& worker : workers) worker.join();
    const TransferStatus snapshot = record.ToTransferStatus();
    EXPECT_EQ(snapshot.transferredBytes, 120000u);
    EXPECT_EQ(snapshot.progressBytes, 40000u);
    EXPECT_EQ(snapshot.verifiedBytes, 40000u);
    EXPECT_EQ(record.TakeTransferredSinceReport(), 120000u);
}

}  // namespace
}  // namespace pmx
