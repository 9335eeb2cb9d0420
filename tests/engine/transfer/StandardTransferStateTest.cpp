/*
 * Pins down how a transfer answers each operation and each kind of work report from known starting
 * points. StateDriver owns one transfer with its services and brings it to a named point, using
 * gates to hold the workflow still and logged events to know that earlier steps are fully
 * published. The table test applies every operation to every starting point and compares state,
 * error and first new event. The remaining tests cover the choice of destination, pausing during
 * initialization, reports that do not fit, and repeated retryable errors.
 */
#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/analytics/NullAnalyticsManager.h"
#include "engine/work/WorkErrorData.h"
#include "engine/work/WorkStatus.h"
#include "engine/work/WorkflowRetryableErrorCallback.h"
#include "tests/engine/transfer/TransferTestSupport.h"

namespace pmx {
namespace {

using test::Outcome;
using test::TransferHarness;
using S = TransferState;
using E = TransferError;

// Absolute, because Start refuses a relative path.
constexpr char kDest[] = "/nonexistent/pmx-dest";

// The order is relied on twice: the value indexes kNames in OpName, and each row of kRows lists
// its results in this order.
enum class Op { Initialize, Start, Pause, Resume, Retry, Suspend, Restore, Cancel };

const char* OpName(Op op) {
    static const char* const kNames[] = {"Initialize", "Start",   "Pause",   "Resume",
                                         "Retry",      "Suspend", "Restore", "Cancel"};
    return kNames[static_cast<int>(op)];
}

// Returns the status the operation itself reports, which the table compares before anything that
// happens later can blur it.
TransferStatus Apply(StandardTransfer& transfer, Op op) {
    switch (op) {
        case Op::Initialize:
            return transfer.Initialize();
        case Op::Start:
            return transfer.Start(kDest);
        case Op::Pause:
            return transfer.Pause();
        case Op::Resume:
            return transfer.Resume();
        case Op::Retry:
            return transfer.Retry();
        case Op::Suspend:
            return transfer.Suspend();
        case Op::Restore:
            return transfer.Restore();
        case Op::Cancel:
            return transfer.Cancel(false);
    }
    // Reached only by a value outside the enumerators, since each case above returns.
    return transfer.GetStatus();
}

// Brings a fresh transfer, with its own services, to a starting point of the table.
class StateDriver {
public:
    // The error has to match as well as the state. A failed transfer stays in Transferring, so
    // waiting for the state alone would not tell it from a healthy one.
    bool WaitForState(S state, E error = E::None) {
        return test::WaitUntil([&] {
            const TransferStatus status = harness_.Transfer().GetStatus();
            return status.state == state && status.error == error;
        });
    }
    // Started and blocked in manifest acquisition.
    void Initializing() {
        // The gate is in place before the transfer is created, so the workflow cannot get past
        // acquisition unnoticed. It is not opened here, which keeps the transfer in Initializing
        // for as long as the test needs.
        harness_.spec.acquireGate = std::make_shared<test::Gate>();
        harness_.Create().Initialize();
        ASSERT_TRUE(harness_.spec.acquireGate->WaitForWaiter());
        // Events may be tracked later than the state changes. Waiting for this one keeps it from
        // being counted as the result of the operation under test.
        ASSERT_TRUE(log_.WaitForEvent("Initialize"));
    }
    void Initialized(TransferParams params = TransferHarness::Params()) {
        StandardTransfer& transfer = harness_.Create(params);
        // A transfer from a record starts out Suspended, where Initialize is refused, so it has to
        // come in through Restore.
        if (params.restored) {
            transfer.Restore();
        } else {
            transfer.Initialize();
        }
        ASSERT_TRUE(WaitForState(S::Initialized));
        // The event is tracked by the pool thread that reported, after the state changed.
        ASSERT_TRUE(log_.WaitForEvent("InitializeComplete"));
    }
    // Started, with its one file blocked.
    void Transferring() {
        harness_.spec.fileGate = std::make_shared<test::Gate>();
        // A file that never finishes keeps the transfer from completing while the test looks at
        // it.
        harness_.spec.files = {{"one.bin", 1000, Outcome::Block}};
        Initialized();
        harness_.Transfer().Start(kDest);
        ASSERT_TRUE(harness_.spec.fileGate->WaitForWaiter());
        ASSERT_TRUE(log_.WaitForEvent("Start"));
    }
    // Runs a transfer into a failure of its only file. The state stays Transferring and only the
    // error shows the failure, so both are awaited, and then the event that goes with it.
    void Failing(Outcome outcome, E error, const char* event) {
        harness_.spec.files = {{"one.bin", 1000, outcome}};
        Initialized();
        harness_.Transfer().Start(kDest);
        ASSERT_TRUE(WaitForState(S::Transferring, error));
        ASSERT_TRUE(log_.WaitForEvent(event));
    }

    // The names are those in the setup column of kRows and in the cases further down. The helpers
    // use ASSERT, which only leaves the helper it fails in, so callers wrap this in
    // ASSERT_NO_FATAL_FAILURE to stop the test too. A name that matches no branch creates no
    // transfer.
    void Reach(const std::string& name) {
        TransferParams restored = TransferHarness::Params();
        restored.restored = true;
        if (name == "Fresh") {
            // No Initialize call, so the transfer is in Initializing but has published nothing
            // yet. That is how Fresh differs from the next case, where Initialize is refused.
            harness_.Create();
        } else if (name == "Initializing") {
            Initializing();
        } else if (name == "InitializingPaused") {
            Initializing();
            harness_.Transfer().Pause();
            ASSERT_TRUE(log_.WaitForEvent("Pause"));
        } else if (name == "Initialized") {
            Initialized();
        } else if (name == "Transferring") {
            Transferring();
        } else if (name == "TransferringPaused") {
            Transferring();
            harness_.Transfer().Pause();
            ASSERT_TRUE(log_.WaitForEvent("Pause"));
        } else if (name == "Suspended") {
            Transferring();
            harness_.Transfer().Suspend();
            ASSERT_TRUE(log_.WaitForEvent("Suspend"));
        } else if (name == "Completed") {
            Initialized();
            harness_.Transfer().Start(kDest);
            ASSERT_TRUE(WaitForState(S::Completed));
            ASSERT_TRUE(log_.WaitForEvent("Complete"));
        } else if (name == "Canceled") {
            // Canceled straight from creation, so the log holds a Cancel with no Initialize before
            // it.
            harness_.Create().Cancel(false);
            ASSERT_TRUE(log_.WaitForEvent("Cancel"));
        } else if (name == "Fatal") {
            Failing(Outcome::FailFatal, E::DataError, "FatalError");
        } else if (name == "Retryable") {
            Failing(Outcome::FailRetryable, E::NetworkError, "RetryableError");
        } else if (name == "FromRecord") {
            // Neither restored nor initialized, so it stays Suspended without having run a
            // workflow in this process.
            harness_.Create(restored);
        } else if (name == "FromRecordInitialized") {
            Initialized(restored);
        }
    }

    // The log and the harness are built from the members above them, so this order also makes the
    // harness go first on destruction.
    std::unique_ptr<file::Filesystem> filesystem_ = std::make_unique<file::posix::FilesystemImpl>();
    test::RecordingLogManager log_{*filesystem_};
    NullAnalyticsManager analytics_;
    TransferHarness harness_{log_, analytics_, *filesystem_};
};

// What one operation should return, and the first event it should publish.
struct Expected {
    S state;
    E error;
    // Empty when the operation is refused.
    const char* event;
};

// One row per starting point: what each operation, in Op order, leaves and publishes.
struct Row {
    // Handed to StateDriver::Reach, so it has to be one of the names known there.
    const char* setup;
    // One entry for each value of Op, and the position is the operation: index 5 is Suspend, index
    // 7 is Cancel.
    Expected results[8];
};

// R is for results that publish nothing, mostly refusals that leave the state alone. Suspending a
// completed transfer also uses it, since the state changes there without an event.
constexpr Expected R(S state, E error = E::None) { return {state, error, ""}; }
// A is for operations that take effect and publish. The error is given only where it outlives the
// operation, as when Pause on a Retryable transfer leaves NetworkError in place.
constexpr Expected A(S state, const char* event, E error = E::None) {
    return {state, error, event};
}

// Columns: Initialize, Start, Pause, Resume, Retry, Suspend, Restore, Cancel.
const Row kRows[] = {
    {"Fresh",
     {A(S::Initializing, "Initialize"), R(S::Initializing), R(S::Initializing), R(S::Initializing),
      R(S::Initializing), A(S::Canceled, "Cancel"), R(S::Initializing), A(S::Canceled, "Cancel")}},
    {"Initializing",
     {R(S::Initializing), R(S::Initializing), A(S::InitializingPaused, "Pause"), R(S::Initializing),
      R(S::Initializing), A(S::Canceled, "Cancel"), R(S::Initializing), A(S::Canceled, "Cancel")}},
    {"InitializingPaused",
     {R(S::InitializingPaused), R(S::InitializingPaused), R(S::InitializingPaused),
      A(S::Initializing, "Resume"), R(S::InitializingPaused), A(S::Canceled, "Cancel"),
      R(S::InitializingPaused), A(S::Canceled, "Cancel")}},
    {"Initialized",
     {R(S::Initialized), A(S::Transferring, "Start"), R(S::Initialized), R(S::Initialized),
      R(S::Initialized), A(S::Canceled, "Cancel"), R(S::Initialized), A(S::Canceled, "Cancel")}},
    {"Transferring",
     {R(S::Transferring), R(S::Transferring), A(S::TransferringPaused, "Pause"), R(S::Transferring),
      R(S::Transferring), A(S::Suspended, "Suspend"), R(S::Transferring),
      A(S::Canceled, "Cancel")}},
    {"TransferringPaused",
     {R(S::TransferringPaused), R(S::TransferringPaused), R(S::TransferringPaused),
      A(S::Transferring, "Resume"), R(S::TransferringPaused), A(S::Suspended, "Suspend"),
      R(S::TransferringPaused), A(S::Canceled, "Cancel")}},
    // A parked transfer may be abandoned.
    {"Suspended",
     {R(S::Suspended), R(S::Suspended), R(S::Suspended), R(S::Suspended), R(S::Suspended),
      R(S::Suspended), A(S::Initializing, "Restore"), A(S::Canceled, "Cancel")}},
    // Suspending a completed transfer publishes nothing.
    {"Completed",
     {R(S::Completed), R(S::Completed), R(S::Completed), R(S::Completed), R(S::Completed),
      R(S::Suspended), R(S::Completed), R(S::Completed)}},
    {"Canceled",
     {R(S::Canceled), R(S::Canceled), R(S::Canceled), R(S::Canceled), R(S::Canceled),
      R(S::Canceled), R(S::Canceled), R(S::Canceled)}},
    {"Fatal",
     {R(S::Transferring, E::DataError), R(S::Transferring, E::DataError),
      R(S::Transferring, E::DataError), R(S::Transferring, E::DataError),
      R(S::Transferring, E::DataError), R(S::Transferring, E::DataError),
      R(S::Transferring, E::DataError), R(S::Transferring, E::DataError)}},
    // The error blocks nothing but Start, Initialize and Restore; Pause does not consult it.
    {"Retryable",
     {R(S::Transferring, E::NetworkError), R(S::Transferring, E::NetworkError),
      A(S::TransferringPaused, "Pause", E::NetworkError), R(S::Transferring, E::NetworkError),
      A(S::Transferring, "Retry"), A(S::Suspended, "Suspend"), R(S::Transferring, E::NetworkError),
      A(S::Canceled, "Cancel", E::NetworkError)}},
    {"FromRecord",
     {R(S::Suspended), R(S::Suspended), R(S::Suspended), R(S::Suspended), R(S::Suspended),
      R(S::Suspended), A(S::Initializing, "Restore"), A(S::Canceled, "Cancel")}},
    // Restored from a record, so a suspension keeps it instead of canceling it.
    {"FromRecordInitialized",
     {R(S::Initialized), A(S::Transferring, "Start"), R(S::Initialized), R(S::Initialized),
      R(S::Initialized), A(S::Suspended, "Suspend"), R(S::Initialized), A(S::Canceled, "Cancel")}},
};

}  // namespace

// Runs 13 starting points by 8 operations, 104 combinations, each on a transfer of its own so that
// no result depends on the one before.
TEST(StandardTransferStateTable, EveryOperationInEveryState) {
    for (const Row& row : kRows) {
        for (int column = 0; column < 8; ++column) {
            const Op op = static_cast<Op>(column);
            const Expected& expected = row.results[column];
            const std::string name = std::string(row.setup) + " + " + OpName(op);
            StateDriver test;
            ASSERT_NO_FATAL_FAILURE(test.Reach(row.setup)) << name;
            StandardTransfer& transfer = test.harness_.Transfer();
            // Marks where the new events begin. With Initialize, InitializeComplete and Start in
            // the log, the count is 3 and a following Pause has to be events[3].
            const std::size_t before = test.log_.Events().size();
            const TransferStatus status = Apply(transfer, op);
            EXPECT_EQ(status.state, expected.state) << name;
            EXPECT_EQ(status.error, expected.error) << name;
            // Another thread still tracking an earlier event tracks this one too, a moment later.
            if (*expected.event != '\0') {
                // Waits for the log to grow, not for a certain event, so a wrong event is caught
                // by the comparison below and does not run into the timeout.
                EXPECT_TRUE(test::WaitUntil([&] { return test.log_.Events().size() > before; }))
                    << name;
            }
            const std::vector<std::string> events = test.log_.Events();
            // Later events (a restored workflow initializing) may follow; this one is first.
            const std::string first = events.size() > before ? events[before] : "";
            // Covers refusals too: with no new event first is empty, which equals the empty event
            // of R, and an unexpected event makes the two differ.
            EXPECT_EQ(first, expected.event) << name;
            const TransferStatus after = transfer.GetStatus();
            // Checked again only when nothing was published. After an accepted operation the
            // workflow may already have moved on, for example from Initializing to Initialized
            // after Restore.
            if (*expected.event == '\0') {
                EXPECT_EQ(after.state, expected.state) << name;
            }
        }
    }
}

namespace {

// Two destinations are weighed: the one in the parameters and the one passed to Start. A "?"
// leaves the choice to the other side, two equal paths agree, and two different ones are refused.
// What remains has to be an absolute path, so "?" on both sides, an empty argument and a relative
// path are refused as well.
TEST(StandardTransferStart, TakesOnlyAnUnambiguousAbsoluteDestination) {
    struct Case {
        const char* own;
        const char* argument;
        // Empty when refused.
        const char* dest;
    };
    const Case cases[] = {
        {"?", "?", ""},
        {"?", "", ""},
        {"?", "relative/dir", ""},
        {"?", "/abs/dest", "/abs/dest"},
        {"/abs/dest", "?", "/abs/dest"},
        {"/abs/dest", "/abs/dest", "/abs/dest"},
        {"/abs/dest", "/abs/other", ""},
        {"relative", "?", ""},
    };
    for (const Case& c : cases) {
        const std::string name = std::string(c.own) + " <- '" + c.argument + "'";
        StateDriver test;
        TransferParams params = TransferHarness::Params();
        params.destPath = c.own;
        ASSERT_NO_FATAL_FAILURE(test.Initialized(params)) << name;
        const TransferStatus status = test.harness_.Transfer().Start(c.argument);
        const bool accepted = *c.dest != '\0';
        EXPECT_EQ(status.state, accepted ? S::Transferring : S::Initialized) << name;
        // A refusal must not leave the rejected argument behind, so the transfer still shows its
        // own destination.
        EXPECT_EQ(status.destPath, accepted ? c.dest : c.own) << name;
        if (accepted) {
            // The event can come after Start has returned, so it is awaited before the count below
            // is taken.
            EXPECT_TRUE(test.log_.WaitForEvent("Start")) << name;
        }
        const std::vector<std::string> events = test.log_.Events();
        // Counting shows both that an accepted Start is published exactly once and that a refused
        // one is not published.
        EXPECT_EQ(std::count(events.begin(), events.end(), "Start"), accepted ? 1 : 0) << name;
    }
}

// Pauses and resumes while acquisition is held at the gate, then follows the transfer through to
// completion. The exact log at the end shows that the interruption neither repeats Initialize nor
// loses InitializeComplete.
TEST(StandardTransferStart, PausedInitializationEndsInitialized) {
    StateDriver test;
    test.harness_.spec.acquireGate = std::make_shared<test::Gate>();
    StandardTransfer& transfer = test.harness_.Create();
    transfer.Initialize();
    // Without this the pause could come before the workflow reached acquisition, and no running
    // work would be interrupted.
    ASSERT_TRUE(test.harness_.spec.acquireGate->WaitForWaiter());
    // The work interrupted by the pause runs again on resume and finishes while paused again.
    EXPECT_EQ(transfer.Pause().state, S::InitializingPaused);
    EXPECT_EQ(transfer.Resume().state, S::Initializing);
    // Opened only after the resume, so initialization cannot finish before both transitions have
    // been seen.
    test.harness_.spec.acquireGate->Open();
    ASSERT_TRUE(test.WaitForState(S::Initialized));
    EXPECT_EQ(transfer.Start("/abs/dest").state, S::Transferring);
    ASSERT_TRUE(test.WaitForState(S::Completed));
    // Complete is the last event expected, and it may be tracked after the state changes, so the
    // log is compared only once it has arrived.
    ASSERT_TRUE(test.log_.WaitForEvent("Complete"));
    const TransferStatus status = transfer.GetStatus();
    // Transferred counts a repeated chunk; completion needs progress and verification only.
    EXPECT_EQ(status.progressBytes, 1000u);
    EXPECT_EQ(status.verifiedBytes, 1000u);
    EXPECT_EQ(status.transferredBytes, 1001u);
    EXPECT_EQ(test.log_.Events(),
              (std::vector<std::string>{"Initialize", "Pause", "Resume", "InitializeComplete",
                                        "Start", "Complete"}));
}

// Reports that do not fit the transfer end it with an error, killing the workflow.
TEST(StandardTransferHandlers, InconsistentReportsKillTheTransfer) {
    // The report is made on a transfer brought to setup, and error is what it must leave behind.
    // The state itself is expected to stay as it was.
    struct Case {
        const char* name;
        const char* setup;
        std::function<void(TransferWorkInterface&)> report;
        E error;
    };
    const WorkStatus success(WorkResult::Success);
    // Builds a successful acquisition report for a package with the given id. The tree spec is
    // otherwise at its defaults, so the id is the only thing a case varies.
    const auto package = [](const std::string& id) {
        test::TreeSpec spec;
        spec.packageId = id;
        return WorkStatus(WorkResult::Success, PackageStatusData::Create(spec.Package()));
    };
    const Case cases[] = {
        {"package while initialized", "Initialized",
         [&](TransferWorkInterface& i) {
             // The report is well formed; what makes it wrong is that acquisition is already over
             // in the Initialized state.
             i.OnPackageAcquire().OnWorkComplete(nullptr, package("pkg"));
         },
         E::UnknownError},
        {"package of another id", "Initializing",
         [&](TransferWorkInterface& i) {
             // Gives DataError where the other cases give UnknownError: the report comes at the
             // right time with the right payload, but the content does not belong to this
             // transfer.
             i.OnPackageAcquire().OnWorkComplete(nullptr, package("x"));
         },
         E::DataError},
        {"node list without payload", "Initializing",
         [&](TransferWorkInterface& i) { i.OnNodeListAcquire().OnWorkComplete(nullptr, success); },
         E::UnknownError},
        {"geolocation with a package payload", "Initializing",
         [&](TransferWorkInterface& i) {
             // A payload is present but of the wrong type, which has to be noticed before it is
             // used.
             i.OnGeolocation().OnWorkComplete(nullptr, package("pkg"));
         },
         E::UnknownError},
        {"initialized without package", "Initializing",
         [&](TransferWorkInterface& i) { i.OnInitialize().OnWorkComplete(nullptr, success); },
         E::UnknownError},
        {"success before every byte", "Transferring",
         [&](TransferWorkInterface& i) { i.OnWorkComplete().OnWorkComplete(nullptr, success); },
         E::UnknownError},
        {"failure without a transfer error", "Transferring",
         [&](TransferWorkInterface& i) {
             // WorkErrorData carries only a message, so there is no TransferError to take over and
             // the transfer falls back on UnknownError.
             i.OnWorkComplete().OnWorkComplete(
                 nullptr, WorkStatus(WorkResult::FatalError, WorkErrorData::Create("no kind")));
         },
         E::UnknownError},
        {"failure naming no error", "Transferring",
         [&](TransferWorkInterface& i) {
             // The payload has the right type, but E::None would leave a failed transfer looking
             // healthy, so UnknownError takes its place.
             i.OnWorkComplete().OnWorkComplete(
                 nullptr, WorkStatus(WorkResult::Failure,
                                     TransferErrorData::Create(E::None, "nothing wrong")));
         },
         E::UnknownError},
        {"retryable error of another workflow", "Transferring",
         [&](TransferWorkInterface& i) {
             // Null stands where the reporting workflow would be, so it cannot match the
             // transfer's own. The NetworkError inside is not taken over, and the result is a
             // fatal UnknownError.
             i.OnRetryableError().OnWorkflowRetryableError(
                 nullptr, nullptr,
                 WorkStatus(WorkResult::RetryableError,
                            TransferErrorData::Create(E::NetworkError, "refused")));
         },
         E::UnknownError},
    };
    for (const Case& c : cases) {
        StateDriver test;
        ASSERT_NO_FATAL_FAILURE(test.Reach(c.setup)) << c.name;
        StandardTransfer& transfer = test.harness_.Transfer();
        // Remembered because a fatal error does not move the state: a transfer killed in
        // Initializing still says Initializing.
        const TransferState state = transfer.GetStatus().state;
        // Called on this thread, and the status is read right after, so the handler must have
        // recorded the error by the time it returns.
        c.report(*transfer.WorkInterface());
        const TransferStatus status = transfer.GetStatus();
        EXPECT_EQ(status.state, state) << c.name;
        EXPECT_EQ(status.error, c.error) << c.name;
        // Were the error marked retryable, Retry could bring back a transfer whose workflow has
        // been killed.
        EXPECT_FALSE(status.retryable) << c.name;
        EXPECT_TRUE(test.log_.WaitForEvent("FatalError")) << c.name;
        // Fatal: every state operation is refused.
        EXPECT_EQ(transfer.Cancel(false).state, state) << c.name;
    }
}

// Cancel is final, so reports that arrive after it must not alter the status or publish. The same
// successes and error that drive a running transfer are delivered by hand.
TEST(StandardTransferHandlers, ReportsAfterCancelChangeNothing) {
    StateDriver test;
    // Acquisition stays held at the gate, so the transfer cannot finish initializing before it is
    // canceled.
    ASSERT_NO_FATAL_FAILURE(test.Reach("Initializing"));
    StandardTransfer& transfer = test.harness_.Transfer();
    // Fetched before the cancel and held here, so the handlers can still be called afterwards.
    const std::shared_ptr<TransferWorkInterface> iface = transfer.WorkInterface();
    EXPECT_EQ(transfer.Cancel(false).state, S::Canceled);
    ASSERT_TRUE(test.log_.WaitForEvent("Cancel"));
    // Taken after Cancel is tracked, so any later growth of the log comes from the reports below.
    const std::size_t events = test.log_.Events().size();
    iface->OnPackageAcquire().OnWorkComplete(
        nullptr,
        WorkStatus(WorkResult::Success, PackageStatusData::Create(test.harness_.spec.Package())));
    iface->OnInitialize().OnWorkComplete(nullptr, WorkStatus(WorkResult::Success));
    iface->OnWorkComplete().OnWorkComplete(nullptr, WorkStatus(WorkResult::Success));
    iface->OnRetryableError().OnWorkflowRetryableError(
        nullptr, nullptr,
        WorkStatus(WorkResult::RetryableError, TransferErrorData::Create(E::NetworkError, "x")));
    const TransferStatus status = transfer.GetStatus();
    EXPECT_EQ(status.state, S::Canceled);
    EXPECT_EQ(status.error, E::None);
    EXPECT_EQ(test.log_.Events().size(), events);
}

// While an error waits for Retry, the first one stands and a further report is ignored. Retry then
// has to clear it and let the transfer complete.
TEST(StandardTransferHandlers, SecondRetryableErrorBeforeRetryIsDropped) {
    StateDriver test;
    ASSERT_NO_FATAL_FAILURE(test.Reach("Retryable"));
    StandardTransfer& transfer = test.harness_.Transfer();
    const std::size_t events = test.log_.Events().size();
    // The same null arguments kill a transfer that has no error, as in the cases above; here the
    // pending error makes the report count for nothing. FileError is used so that replacing
    // NetworkError would show.
    transfer.WorkInterface()->OnRetryableError().OnWorkflowRetryableError(
        nullptr, nullptr,
        WorkStatus(WorkResult::RetryableError, TransferErrorData::Create(E::FileError, "y")));
    const TransferStatus status = transfer.GetStatus();
    EXPECT_EQ(status.error, E::NetworkError);
    EXPECT_TRUE(status.retryable);
    // The dropped report must not publish a second RetryableError, which would also break the rule
    // that one is published only after the last was retried.
    EXPECT_EQ(test.log_.Events().size(), events);
    // A network error gets a new session before the workflow goes on.
    const std::shared_ptr<http::Session> before = transfer.WorkInterface()->Session();
    EXPECT_EQ(transfer.Retry().error, E::None);
    // The old session is still held through before, so its address cannot be reused and the
    // inequality proves a new one.
    EXPECT_NE(transfer.WorkInterface()->Session(), before);
    // The file failed once but succeeds on the new attempt, so the workflow really goes on after
    // Retry.
    ASSERT_TRUE(test.WaitForState(S::Completed));
}

}  // namespace
}  // namespace pmx
