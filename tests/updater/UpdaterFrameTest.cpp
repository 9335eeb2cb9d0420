/*
 * Exercises the updater window through its public calls and checks what it then shows. The window
 * tests create a frame with NewFrame, drive it from the GUI thread or from a second thread, and
 * then enter RunMainLoop, which must return true once the frame has closed. Results gathered
 * inside GUI tasks land in locals of the test, so they are read only after the loop has returned
 * and the second thread has been joined. The percentage arithmetic is checked without a window.
 */
#include <climits>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <wx/gauge.h>
#include <wx/stattext.h>

#include "engine/model/TransferError.h"
#include "tests/support/gui/GtkPoll.h"
#include "tests/support/gui/MessageBoxCloser.h"
#include "tests/support/gui/Screenshot.h"
#include "tests/updater/GuiTestApplication.h"
#include "updater/ArkwellUpdaterMessages.h"
#include "updater/FileBoostLocale.h"
#include "updater/UpdaterFrame.h"

namespace pmx {
namespace updater {
namespace {

using pmx::test::DrawCounter;
using pmx::test::MessageBoxCloser;
using test::App;
using test::RunMainLoop;
using test::ScreenshotPath;

GtkWidget* Widget(wxWindow* window) { return static_cast<GtkWidget*>(window->GetHandle()); }

// The tests never delete the returned pointer: CloseFrame followed by a run of the main loop ends
// the frame's life.
UpdaterFrame* NewFrame() {
    auto* frame = new UpdaterFrame(App());
    frame->SetTitle("Meridot Update (Zep)");
    frame->Show();
    return frame;
}

TEST(UpdaterFrameTest, LaysOutAFixedWindowWithTheBarAboveTheStatusLine) {
    UpdaterFrame* frame = NewFrame();
    const wxWindowList& children = frame->GetChildren();
    ASSERT_EQ(children.size(), 2u);
    auto* bar = dynamic_cast<wxGauge*>(children[0]);
    auto* status = dynamic_cast<wxStaticText*>(children[1]);
    ASSERT_NE(bar, nullptr);
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(bar->GetSize().x, UpdaterFrame::kBarWidth);
    EXPECT_EQ(bar->GetRange(), 100);
    EXPECT_EQ(bar->GetPosition(), wxPoint(UpdaterFrame::kBorder, UpdaterFrame::kBorder));
    // GetBottom is the last row inside the bar, not the one after it: a bar at y 10 that is 20
    // high gives 29, so with a border of 10 the status line may start at 39.
    EXPECT_GE(status->GetPosition().y, bar->GetRect().GetBottom() + UpdaterFrame::kBorder);
    EXPECT_EQ(frame->GetClientSize().x, UpdaterFrame::kBarWidth + 2 * UpdaterFrame::kBorder);
    EXPECT_FALSE(frame->HasFlag(wxRESIZE_BORDER));
    EXPECT_FALSE(frame->HasFlag(wxMAXIMIZE_BOX));
    EXPECT_TRUE(frame->HasFlag(wxCLOSE_BOX));
    EXPECT_TRUE(frame->HasFlag(wxMINIMIZE_BOX));
    EXPECT_EQ(frame->Progress(), 0);

    frame->CloseFrame();
    EXPECT_TRUE(RunMainLoop());
}

TEST(UpdaterFrameTest, ProgressOnTheGuiThreadAppliesAtOnceWithin0To100) {
    UpdaterFrame* frame = NewFrame();
    const struct {
        int percent;
        int shown;
    } cases[] = {{37, 37}, {0, 0}, {100, 100}, {150, 100}, {-5, 0}, {INT_MAX, 100}, {INT_MIN, 0}};
    for (const auto& c : cases) {
        // The text keeps the raw number while the bar is limited: 150 shows 100 beside "at 150".
        // No main loop runs between the call and the checks, so an update that was merely queued
        // would fail them.
        frame->SetProgress(c.percent, "at " + std::to_string(c.percent));
        EXPECT_EQ(frame->Progress(), c.shown) << c.percent;
        EXPECT_EQ(frame->StatusText(), "at " + std::to_string(c.percent));
    }
    frame->CloseFrame();
    EXPECT_TRUE(RunMainLoop());
}

// The large totals catch arithmetic that multiplies by 100 in 64 bits, which would overflow.
// UINT64_MAX / 2 is just under half, so it reaches 50 only by rounding, as 2 of 3 (66.67) becomes
// 67.
TEST(UpdaterFrameTest, ProgressPercentRoundsAndStaysWithin0To100) {
    const struct {
        uint64_t done;
        uint64_t total;
        int percent;
    } cases[] = {
        {0, 100, 0},
        {50, 100, 50},
        {1, 3, 33},
        {2, 3, 67},
        {150, 100, 100},  // more bytes than announced
        {0, 0, 100},      // a package of empty files: nothing left to do
        {UINT64_MAX / 2, UINT64_MAX, 50},
        {UINT64_MAX, UINT64_MAX, 100},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(UpdaterFrame::ProgressPercent(c.done, c.total), c.percent)
            << c.done << " of " << c.total;
    }
}

// What the window showed, seen on the GUI thread.
struct Seen {
    std::string title;
    // Outside 0 to 100, so a look that never happened can't pass for a real value.
    int progress = -1;
    std::string status;
    std::string screenshotError = "not taken";
};

TEST(UpdaterFrameTest, TasksFromAnotherThreadRunOnTheGuiThreadInOrder) {
    UpdaterFrame* frame = NewFrame();
    const std::thread::id gui = std::this_thread::get_id();
    std::vector<int> order;  // GUI thread only
    bool allOnGui = true;
    Seen seen;
    std::unique_ptr<DrawCounter> draws;

    std::thread monitor([&] {
        for (int step = 1; step <= 50; ++step) {
            // Runs from -56 at step 1 to 42 at step 50, so the last step already has the final
            // percentage and only the text tells the two apart.
            frame->SetProgress(step * 2 - 58, "ignored");
            // The step is copied because the loop changes it before the task may run; the rest is
            // captured by reference and outlives the loop.
            frame->OnMainWxThread([&, step] {
                order.push_back(step);
                allOnGui = allOnGui && std::this_thread::get_id() == gui;
            });
        }
        frame->SetProgress(42, "3 minutes remaining");
        // Once the window shows it, look at it, photograph it and close it.
        frame->OnMainWxThread([&] {
            // Counting starts before the repaint is requested, so that draw can't be missed.
            draws = std::make_unique<DrawCounter>(Widget(frame));
            frame->Refresh();
            pmx::test::PollOnGuiThread([&] {
                if (!pmx::test::IsMapped(Widget(frame)) || draws->Count() == 0) return false;
                draws.reset();
                seen.title = frame->GetTitle().utf8_string();
                seen.progress = frame->Progress();
                seen.status = frame->StatusText();
                pmx::test::SaveWindowPng(Widget(frame), ScreenshotPath("updater-progress.png"),
                                         seen.screenshotError);
                frame->CloseFrame();
                return true;
            });
        });
    });
    const bool closed = RunMainLoop();
    // Joined before the first ASSERT, which may return early: destroying a joinable std::thread
    // terminates the process.
    monitor.join();
    ASSERT_TRUE(closed);

    ASSERT_EQ(order.size(), 50u);
    for (size_t i = 0; i < order.size(); ++i) EXPECT_EQ(order[i], static_cast<int>(i) + 1);
    EXPECT_TRUE(allOnGui);
    EXPECT_EQ(seen.title, "Meridot Update (Zep)");
    EXPECT_EQ(seen.progress, 42);
    EXPECT_EQ(seen.status, "3 minutes remaining");
    EXPECT_EQ(seen.screenshotError, "");
}

TEST(UpdaterFrameTest, ShowsOneTranslatedErrorBoxThenCloses) {
    const arkwell::ArkwellUpdaterMessages messages;
    const locale::FileBoostLocale german(messages.Domain(), PMX_MO_DIR, "de");
    const std::string title = german.TranslateFormat(messages.ErrorTitleFormat(), "Zep");
    const std::string text =
        german.Translate(messages.FromTransferError(TransferError::LocationRestricted));
    // Without this, a missing catalogue would leave the source text on both sides of the later
    // comparisons, and they would pass untranslated.
    ASSERT_NE(text, messages.FromTransferError(TransferError::LocationRestricted))
        << "the German catalogue should translate it";

    MessageBoxCloser closer(ScreenshotPath("updater-error.png"));
    UpdaterFrame* frame = NewFrame();
    int destroyed = 0;
    frame->Bind(wxEVT_DESTROY, [&](wxWindowDestroyEvent& event) {
        // Destroy events of child windows propagate up to the frame, so only the frame's own is
        // counted.
        if (event.GetEventObject() == frame) ++destroyed;
        event.Skip();
    });
    std::thread monitor([&] {
        frame->ShowErrorDialogAndClose(title, text);
        // The second error and both closes arrive after the first error was requested; together
        // they must still give one box and one destruction.
        frame->ShowErrorDialogAndClose("second", "a second error");
        frame->CloseFrame();
        frame->CloseFrame();
    });
    const bool closed = RunMainLoop();
    monitor.join();
    ASSERT_TRUE(closed);

    ASSERT_EQ(closer.Boxes().size(), 1u);
    const MessageBoxCloser::Box& box = closer.Boxes()[0];
    EXPECT_EQ(box.title, title);
    EXPECT_EQ(box.message, text);
    EXPECT_EQ(box.shownText, text);
    EXPECT_TRUE(box.mainLoopRunning);
    EXPECT_EQ(box.screenshotError, "");
    EXPECT_EQ(destroyed, 1);
}

}  // namespace
}  // namespace updater
}  // namespace pmx
