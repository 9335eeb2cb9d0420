/*
 * Checks that a transfer is not affected by reports from a workflow it has left behind, and that
 * canceling with deletion takes the package's files but leaves the user's. The fixture creates the
 * transfer through a harness whose tree spec lists the files and whose gates hold a chosen file's
 * work in place. Each test brings the transfer to a known point, waiting on a gate, a state or a
 * logged event, and then acts on it. Works run on other threads, so what they bring about is
 * polled for instead of being read once.
 */
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/analytics/NullAnalyticsManager.h"
#include "engine/work/WorkflowRetryableErrorCallback.h"
#include "tests/engine/transfer/TransferTestSupport.h"

namespace pmx {
namespace {

namespace fs = std::filesystem;
using S = TransferState;
using test::Outcome;

class StandardTransferGenerationTest : public ::testing::Test {
protected:
    bool WaitForState(S state) {
        return test::WaitUntil([&] { return harness_.Transfer().GetStatus().state == state; });
    }
    // Initialized, then started into dest.
    StandardTransfer& Started(const std::string& dest) {
        StandardTransfer& transfer = harness_.Create();
        transfer.Initialize();
        // EXPECT is used because the ASSERT macros need a function returning void, and this one
        // returns the transfer.
        EXPECT_TRUE(WaitForState(S::Initialized));
        EXPECT_EQ(transfer.Start(dest).state, S::Transferring);
        return transfer;
    }
    // The state does not tell this: a completed or canceled transfer may still have works holding
    // files, so tests that look at deletion wait for the live count to reach zero as well.
    bool WaitForFilesClosed() {
        return test::WaitUntil([&] { return harness_.spec.liveFiles->load() == 0; });
    }
    // Started into root beside a file of the user's: one.bin written, two.bin blocked.
    StandardTransfer& HalfWritten(const fs::path& root) {
        harness_.spec.writeFiles = true;
        harness_.spec.fileGate = std::make_shared<test::Gate>();
        harness_.spec.files = {{"one.bin", 10}, {"two.bin", 20, Outcome::Block}};
        WriteUserFile(root / "mine.txt");
        StandardTransfer& transfer = Started(root.string());
        EXPECT_TRUE(harness_.spec.fileGate->WaitForWaiter());
        // The waiter at the gate shows that two.bin is held but says nothing about one.bin, so its
        // appearance on disk is awaited separately.
        EXPECT_TRUE(test::WaitUntil([&] { return fs::exists(root / "one.bin"); }));
        return transfer;
    }
    static void WriteUserFile(const fs::path& path) {
        fs::create_directories(path.parent_path());
        std::ofstream(path) << "the user's own";
    }

    // The order matters: harness_ is built from the three members above it and, being last, is
    // destroyed before them.
    file::posix::FilesystemImpl filesystem_;
    test::RecordingLogManager log_{filesystem_};
    NullAnalyticsManager analytics_;
    test::TransferHarness harness_{log_, analytics_, filesystem_};
};

TEST_F(StandardTransferGenerationTest, SuspendedTransferIgnoresItsOldWorkflow) {
    harness_.spec.fileGate = std::make_shared<test::Gate>();
    harness_.spec.files = {{"one.bin", 1000, Outcome::Block}};
    StandardTransfer& transfer = Started("/nonexistent/pmx-dest");
    ASSERT_TRUE(harness_.spec.fileGate->WaitForWaiter());
    const std::shared_ptr<TransferWorkInterface> old = transfer.WorkInterface();
    ASSERT_EQ(transfer.Suspend().state, S::Suspended);
    ASSERT_TRUE(log_.WaitForEvent("Suspend"));
    // Counted only after the Suspend event is tracked; otherwise that event could arrive later and
    // upset the comparison below.
    const std::size_t events = log_.Events().size();

    const WorkStatus success(WorkResult::Success);
    // Four handlers of the old interface are called directly on this thread, with successes and an
    // error that a running transfer would have to act on.
    old->OnPackageAcquire().OnWorkComplete(
        nullptr,
        WorkStatus(WorkResult::Success, PackageStatusData::Create(harness_.spec.Package())));
    old->OnInitialize().OnWorkComplete(nullptr, success);
    old->OnWorkComplete().OnWorkComplete(nullptr, success);
    old->OnRetryableError().OnWorkflowRetryableError(
        nullptr, nullptr,
        WorkStatus(WorkResult::RetryableError,
                   TransferErrorData::Create(TransferError::NetworkError, "late")));
    // Lets the blocked file work of the old generation finish too, so its own late report is also
    // in play.
    harness_.spec.fileGate->Open();

    const TransferStatus status = transfer.GetStatus();
    EXPECT_EQ(status.state, S::Suspended);
    EXPECT_EQ(status.error, TransferError::None);
    EXPECT_EQ(log_.Events().size(), events);
    // The test still holds old, so its address cannot be reused and unequal pointers do mean a new
    // interface.
    EXPECT_NE(transfer.WorkInterface(), old);

    // Reports that outlive the transfer itself touch nothing.
    harness_.Destroy();
    old->OnWorkComplete().OnWorkComplete(nullptr, success);
    // The interface keeps parameters of its own, including the destination given to Start, and
    // they stay readable without the transfer.
    EXPECT_EQ(old->ParamsSafe().destPath, "/nonexistent/pmx-dest");
}

TEST_F(StandardTransferGenerationTest, RestoreStartsOnlyOnceTheOldWorksAreGone) {
    harness_.spec.fileGate = std::make_shared<test::Gate>();
    harness_.spec.files = {{"one.bin", 1000, Outcome::Block}};
    StandardTransfer& transfer = Started("/nonexistent/pmx-dest");
    ASSERT_TRUE(harness_.spec.fileGate->WaitForWaiter());
    // Stands for a work of the old generation that is still finishing.
    std::shared_ptr<TransferWorkInterface> straggler = transfer.WorkInterface();
    transfer.Suspend();
    harness_.spec.fileGate->Open();
    // Restore answers at once, although the new workflow cannot start while straggler still refers
    // to the old generation.
    EXPECT_EQ(transfer.Restore().state, S::Initializing);
    // The new workflow has not started: there is nothing running to pause.
    EXPECT_EQ(transfer.Pause().state, S::Initializing);
    EXPECT_EQ(transfer.Initialize().state, S::Initializing);
    // Drops the last reference the test holds, after which initialization can go through.
    straggler.reset();
    ASSERT_TRUE(WaitForState(S::Initialized));
    EXPECT_EQ(transfer.GetStatus().destPath, "/nonexistent/pmx-dest");
    ASSERT_TRUE(WaitForState(S::Initialized));
    // A "?" names no destination, so this works only because the first Start's path survived
    // Suspend and Restore.
    EXPECT_EQ(transfer.Start("?").state, S::Transferring);
    ASSERT_TRUE(WaitForState(S::Completed));
}

TEST_F(StandardTransferGenerationTest, CancelWithDeletionRemovesOnlyClosedPackageFiles) {
    test::TempFolder dest;
    const fs::path root = dest.Path();
    harness_.spec.writeFiles = true;
    harness_.spec.files = {{"a/one.bin", 10}, {"a/b/two.bin", 20}, {"three.bin", 30}};
    WriteUserFile(root / "mine.txt");
    WriteUserFile(root / "a" / "mine.txt");
    StandardTransfer& transfer = Started(dest.Path());
    ASSERT_TRUE(WaitForState(S::Completed));
    ASSERT_TRUE(WaitForFilesClosed());
    ASSERT_TRUE(fs::exists(root / "a" / "b" / "two.bin"));

    // A completed transfer stays completed, but its files go.
    EXPECT_EQ(transfer.Cancel(true).state, S::Completed);
    // Deletion finishes in the background. The directory a/b held nothing but two.bin and goes
    // with it, while a stays because the user's mine.txt is inside.
    ASSERT_TRUE(test::WaitUntil([&] {
        return !fs::exists(root / "a" / "one.bin") && !fs::exists(root / "a" / "b") &&
               !fs::exists(root / "three.bin");
    }));
    EXPECT_TRUE(fs::exists(root / "mine.txt"));
    EXPECT_TRUE(fs::exists(root / "a" / "mine.txt"));
}

TEST_F(StandardTransferGenerationTest, FilesClosingAfterCancelWithDeletionAreDeleted) {
    test::TempFolder dest;
    const fs::path root = dest.Path();
    StandardTransfer& transfer = HalfWritten(root);

    // one.bin is written but its work still holds it: it closes when the workflow goes.
    EXPECT_EQ(transfer.Cancel(true).state, S::Canceled);
    ASSERT_TRUE(WaitForFilesClosed());
    // Closing and deleting are separate steps, so a live count of zero does not yet mean that
    // one.bin is gone.
    ASSERT_TRUE(test::WaitUntil([&] { return !fs::exists(root / "one.bin"); }));
    EXPECT_FALSE(fs::exists(root / "two.bin"));
    EXPECT_TRUE(fs::exists(root / "mine.txt"));
}

TEST_F(StandardTransferGenerationTest, SuspendedTransferCanBeAbandonedWithItsFiles) {
    test::TempFolder dest;
    const fs::path root = dest.Path();
    StandardTransfer& transfer = HalfWritten(root);
    EXPECT_EQ(transfer.Suspend().state, S::Suspended);
    // The old generation's files close after the suspension; they are the package's all the same.
    ASSERT_TRUE(WaitForFilesClosed());
    // Suspending keeps what was written; only the Cancel(true) below may remove it.
    ASSERT_TRUE(fs::exists(root / "one.bin"));

    EXPECT_EQ(transfer.Cancel(true).state, S::Canceled);
    EXPECT_TRUE(log_.WaitForEvent("Cancel"));
    ASSERT_TRUE(test::WaitUntil([&] { return !fs::exists(root / "one.bin"); }));
    EXPECT_TRUE(fs::exists(root / "mine.txt"));
}

}  // namespace
}  // namespace pmx
