/*
 * Stresses one transfer with random operations from four threads while its works report from the
 * pool, then checks the log of published events against a model. RandomTree decides which files
 * fail, and RandomOperation picks the calls. Once the threads have joined, a last Cancel fixes the
 * final status, and leaving the harness's scope lets the remaining events be tracked. EventModel
 * then replays the log one event at a time, and its end state has to agree with that status. The
 * seed fixes the tree and each thread's choices, but not how the threads interleave.
 */
#include <atomic>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/analytics/NullAnalyticsManager.h"
#include "tests/engine/transfer/TransferTestSupport.h"

namespace pmx {
namespace {

using S = TransferState;
using test::Outcome;

// The transitions a transfer may publish, replayed over its log. Completed may be suspended
// without an event, so Restore and Cancel may follow Complete.
class EventModel {
public:
    // A transfer from a record begins Suspended, so the first events it can publish are Restore
    // and Cancel; a new one begins Initializing.
    explicit EventModel(bool restored)
        : state_(restored ? S::Suspended : S::Initializing), restored_(restored) {}

    // Empty when the event may follow the ones before; else why not.
    std::string Apply(const std::string& event) {
        // Shared by the rules below except Restore and Cancel, which may also follow an ended
        // state.
        const bool live = !IsEnded() && !fatal_;
        if (event == "PeriodicUpdate") return "";
        if (event == "Initialize" && live && state_ == S::Initializing && !retryable_) return "";
        // Also accepted while paused, because a work already under way can finish initialization
        // after the pause.
        if (event == "InitializeComplete" && live && IsInitializing()) {
            return Move(S::Initialized);
        }
        if (event == "Pause" && live && state_ == S::Initializing) {
            return Move(S::InitializingPaused);
        }
        if (event == "Pause" && live && state_ == S::Transferring) {
            return Move(S::TransferringPaused);
        }
        if (event == "Resume" && live && state_ == S::InitializingPaused) {
            return Move(S::Initializing);
        }
        if (event == "Resume" && live && state_ == S::TransferringPaused) {
            return Move(S::Transferring);
        }
        if (event == "Start" && live && state_ == S::Initialized && !retryable_) {
            return Move(S::Transferring);
        }
        if (event == "Complete" && live && IsTransferring() && !retryable_) {
            return Move(S::Completed);
        }
        // The error is a flag beside the state. For example, Start, RetryableError, Pause leaves
        // TransferringPaused with the flag set, and Complete is then refused until Retry clears
        // it.
        if (event == "RetryableError" && live && !retryable_) {
            retryable_ = true;
            return "";
        }
        if (event == "Retry" && live && retryable_) {
            retryable_ = false;
            return "";
        }
        if (event == "FatalError" && live) {
            fatal_ = true;
            return "";
        }
        // A new transfer suspended before it transfers is canceled instead, so a Suspend event
        // there is wrong unless restored_ is set.
        if (event == "Suspend" && live &&
            (IsTransferring() || (restored_ && (IsInitializing() || state_ == S::Initialized)))) {
            // From here on the transfer counts as restored: after Suspend and Restore, a second
            // Suspend is allowed even during initialization.
            restored_ = true;
            retryable_ = false;
            return Move(S::Suspended);
        }
        // No check of fatal_ is needed: a fatal error is accepted only in a live state, and after
        // it no rule changes the state, so Suspended and Completed cannot be reached.
        if (event == "Restore" && (state_ == S::Suspended || state_ == S::Completed)) {
            restored_ = true;
            return Move(S::Initializing);
        }
        if (event == "Cancel" && !fatal_ && state_ != S::Canceled) return Move(S::Canceled);
        return event + " after state " + std::to_string(static_cast<int>(state_)) +
               (fatal_ ? " (fatal)" : "") + (retryable_ ? " (retryable)" : "");
    }

    S State() const { return state_; }
    bool Fatal() const { return fatal_; }

private:
    // Returns the empty string that stands for an accepted event, so that a rule can move and
    // return in one statement.
    std::string Move(S state) {
        state_ = state;
        return "";
    }
    bool IsInitializing() const {
        return state_ == S::Initializing || state_ == S::InitializingPaused;
    }
    bool IsTransferring() const {
        return state_ == S::Transferring || state_ == S::TransferringPaused;
    }
    // Suspended counts as ended although Restore can leave it, because its workflow is gone and
    // must publish nothing.
    bool IsEnded() const {
        return state_ == S::Suspended || state_ == S::Completed || state_ == S::Canceled;
    }

    S state_;
    bool fatal_ = false;
    bool retryable_ = false;
    bool restored_;
};

void RandomOperation(StandardTransfer& transfer, std::mt19937& random) {
    // Cancel is rare, so that runs get far before they end.
    std::discrete_distribution<int> pick({3, 2, 3, 3, 3, 2, 3, 1, 0.3});
    // The weights add up to 20.3, so Cancel, at 0.3, comes up in about 1.5 percent of draws, or
    // three to four times in the 240 calls of a run.
    switch (pick(random)) {
        case 0:
            transfer.GetStatus();
            break;
        case 1:
            transfer.Initialize();
            break;
        case 2:
            transfer.Pause();
            break;
        case 3:
            transfer.Resume();
            break;
        case 4:
            transfer.Retry();
            break;
        case 5:
            transfer.Start("/nonexistent/pmx-race");
            break;
        case 6:
            transfer.Restore();
            break;
        case 7:
            transfer.Suspend();
            break;
        default:
            transfer.Cancel(false);
            break;
    }
}

test::TreeSpec RandomTree(std::mt19937& random) {
    test::TreeSpec spec;
    spec.files.clear();
    std::bernoulli_distribution retryable(0.3);
    // Drawn once for the whole tree: one tree in five has a fatal file, and it is f7, whose fatal
    // outcome replaces a retryable one.
    const bool fatal = std::bernoulli_distribution(0.2)(random);
    for (int i = 0; i < 12; ++i) {
        test::FileSpec file{"f" + std::to_string(i), 100 + static_cast<uint64_t>(i)};
        if (retryable(random)) file.outcome = Outcome::FailRetryable;
        if (fatal && i == 7) file.outcome = Outcome::FailFatal;
        spec.files.push_back(file);
    }
    return spec;
}

// Operations from four threads at random while the works report from the pool: every run ends
// without deadlock, in a state a transfer may end in, and its log is a path the transitions
// allow, with no final event lost or doubled.
TEST(StandardTransferRace, RandomOperationsAgainstReportingWorks) {
    // Static, so repeating the test within one process moves on to the next seed: 20260, then
    // 20261.
    static std::atomic<uint32_t> run{0};
    const uint32_t seed = 20260 + run++;
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);

    file::posix::FilesystemImpl filesystem;
    test::RecordingLogManager log(filesystem);
    NullAnalyticsManager analytics;
    // Declared outside the block because it is compared after the harness is gone.
    TransferStatus final(TransferStatus::Uninitialized, S::Unknown);
    // A transfer from a record suspends for real where a new one would be canceled.
    const bool restored = std::bernoulli_distribution(0.5)(random);
    {
        test::TransferHarness harness(log, analytics, filesystem);
        harness.spec = RandomTree(random);
        TransferParams params = test::TransferHarness::Params();
        params.restored = restored;
        StandardTransfer& transfer = harness.Create(params);
        transfer.Initialize();
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            // The seed is drawn in the capture, on this thread, so the shared generator is never
            // used by two threads at once.
            threads.emplace_back([&transfer, threadSeed = random()] {
                std::mt19937 own(threadSeed);
                for (int i = 0; i < 60; ++i) {
                    RandomOperation(transfer, own);
                    std::this_thread::yield();
                }
            });
        }
        // All operations must be over before the last Cancel, or one of them could still change
        // the status it returns.
        for (std::thread& thread : threads) thread.join();
        // After this the state cannot change any more.
        final = transfer.Cancel(false);
        // Joins the pools, so every event has been tracked.
    }
    // A fatal error makes Cancel refuse, so such a run ends in whatever state it had, with the
    // error set.
    EXPECT_TRUE(final.state == S::Canceled || final.state == S::Completed ||
                final.error != TransferError::None)
        << static_cast<int>(final.state);

    EventModel model(restored);
    const std::vector<std::string> events = log.Events();
    std::string trail;
    for (const std::string& event : events) {
        trail += event + " ";
        const std::string wrong = model.Apply(event);
        ASSERT_EQ(wrong, "") << trail;
    }
    EXPECT_EQ(model.State(), final.state) << trail;
    // A retryable error may remain on a canceled transfer, so an error counts as fatal only when
    // it is not marked retryable.
    EXPECT_EQ(model.Fatal(), final.error != TransferError::None && !final.retryable) << trail;
}

}  // namespace
}  // namespace pmx
