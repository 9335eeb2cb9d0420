/*
 * Takes the application through start-up, main loop and window close, and checks in what order the
 * driver and its window are destroyed. Each window test installs a createDriver callback, calls
 * CallOnInit, which runs it, and then lets the event loop or idle processing delete what was
 * closed. Driver and frame write to one journal local to the test, so the order of its entries is
 * the order of destruction. A separate table test gives argument lists to the command-line parser
 * without starting the application.
 */
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wx/cmdline.h>
#include <wx/toplevel.h>

#include "tests/support/gui/MessageBoxCloser.h"
#include "tests/updater/GuiTestApplication.h"
#include "updater/UpdaterFrame.h"
#include "updater/UpdaterParamsSource.h"

namespace pmx {
namespace updater {
namespace {

using pmx::test::MessageBoxCloser;
using test::App;
using test::RunMainLoop;
using test::TestApplication;

// Writes what happens to it, and to its window, into a shared journal.
class JournalDriver : public UpdaterDriver {
public:
    explicit JournalDriver(std::vector<std::string>& journal) : journal_(journal) {}
    ~JournalDriver() override { journal_.push_back("driver destroyed"); }

private:
    // Not owned: the journal has to outlive the driver, whose destructor still writes to it.
    std::vector<std::string>& journal_;
};

void JournalFrame(UpdaterFrame& frame, std::vector<std::string>& journal) {
    frame.Bind(wxEVT_DESTROY, [&journal, &frame](wxWindowDestroyEvent& event) {
        // wxWidgets passes destroy events of child windows up to their parents, so without this
        // comparison each child could add an entry of its own.
        if (event.GetEventObject() == &frame) journal.push_back("frame destroyed");
        event.Skip();
    });
}

class UpdaterApplicationTest : public ::testing::Test {
protected:
    // The callbacks capture locals of the test body by reference, so none may stay on the
    // application once the test has returned.
    void TearDown() override { App().createDriver = nullptr; }
};

TEST_F(UpdaterApplicationTest, AnErrorDuringStartUpIsShownOnceTheProgramRuns) {
    std::vector<std::string> journal;
    App().createDriver = [&journal](UpdaterFrame& frame) {
        JournalFrame(frame, journal);
        // As a driver whose product folder cannot be made does, while it is being built.
        frame.ShowErrorDialogAndClose("Meridot Update (Zep) Error", "Trouble writing");
        // The close is asked for before the driver exists. The driver is still returned and must
        // be destroyed in the usual order, which the journal checks at the end.
        frame.CloseFrame();
        return std::make_unique<JournalDriver>(journal);
    };
    MessageBoxCloser closer;
    ASSERT_TRUE(App().CallOnInit());
    EXPECT_TRUE(closer.Boxes().empty()) << "no box while starting";
    // The command line parsed, so the bundle's settings were read.
    EXPECT_EQ(App().GetParams().manifestHost, TestApplication::kManifestHost);

    ASSERT_TRUE(RunMainLoop());
    ASSERT_EQ(closer.Boxes().size(), 1u);
    EXPECT_EQ(closer.Boxes()[0].message, "Trouble writing");
    EXPECT_TRUE(closer.Boxes()[0].mainLoopRunning);
    // The driver stops before its window goes, and each goes once.
    EXPECT_EQ(journal, (std::vector<std::string>{"driver destroyed", "frame destroyed"}));
    EXPECT_TRUE(wxTopLevelWindows.empty());
}

TEST_F(UpdaterApplicationTest, ADriverThatCannotBeBuiltEndsStartUpWithoutAWindow) {
    std::vector<std::string> journal;
    // The return type is spelled out because the body only throws; it would otherwise be deduced
    // as void.
    App().createDriver = [&journal](UpdaterFrame& frame) -> std::unique_ptr<UpdaterDriver> {
        JournalFrame(frame, journal);
        frame.ShowErrorDialogAndClose("title", "queued before the failure");
        throw std::runtime_error("no engine");
    };
    MessageBoxCloser closer;
    EXPECT_FALSE(App().CallOnInit());
    App().ProcessIdle();  // deletes the windows that asked to go
    EXPECT_TRUE(wxTopLevelWindows.empty());
    // No driver entry: the callback threw before a JournalDriver was made.
    EXPECT_EQ(journal, (std::vector<std::string>{"frame destroyed"}));
    EXPECT_TRUE(closer.Boxes().empty());
}

TEST_F(UpdaterApplicationTest, ClosingTheWindowDestroysTheDriver) {
    std::vector<std::string> journal;
    UpdaterFrame* shown = nullptr;
    App().createDriver = [&](UpdaterFrame& frame) {
        JournalFrame(frame, journal);
        shown = &frame;
        return std::make_unique<JournalDriver>(journal);
    };
    ASSERT_TRUE(App().CallOnInit());
    ASSERT_NE(shown, nullptr);
    EXPECT_TRUE(shown->IsShown());
    EXPECT_TRUE(journal.empty());
    // A person's click on the close box.
    shown->Close();
    // In wxWidgets, destroying a top-level window only queues its deletion, so the loop has to run
    // before the journal can be complete.
    ASSERT_TRUE(RunMainLoop());
    EXPECT_EQ(journal, (std::vector<std::string>{"driver destroyed", "frame destroyed"}));
}

TEST(UpdaterCommandLineTest, AnyLauncherArgumentsParseAndNoHelpSwitchExists) {
    const struct {
        std::vector<const char*> arguments;
        bool parses;
    } cases[] = {
        {{}, true},
        {{"-psn_0_1234"}, true},
        {{"-x", "5", "one", "two"}, true},
        {{"-packageVersion", "3", "-skinVersion", "4", "-log", "-1"}, true},
        {{"-host", "h", "-id", "p", "-package", "a b"}, true},
        {{"-locale=de"}, true},
        {{"--help"}, false},  // no help switch: an unknown long option
        {{"-h"}, false},      // a letter option without its value
    };
    for (const auto& c : cases) {
        // The parser takes the first element for the program's name and skips it, so the table's
        // lists leave it out.
        std::vector<const char*> argv = {"updater"};
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
        std::string line;
        for (const char* a : c.arguments) line += std::string(" ") + a;

        wxCmdLineParser parser(static_cast<int>(argv.size()), const_cast<char**>(argv.data()));
        UpdaterParamsSource::InitializeCommandLine(parser);
        // Parse returns 0 on success, -1 when help was asked for and a positive number on a syntax
        // error, so both other outcomes count as not parsing. Passing false keeps the usage
        // message from being shown.
        EXPECT_EQ(parser.Parse(false) == 0, c.parses) << line;
    }
    // Up to 100 bare words.
    for (const int words : {100, 101}) {
        // Owns the text that argv points into, so it is filled completely before the pointers are
        // taken.
        std::vector<std::string> storage(words, "word");
        std::vector<const char*> argv = {"updater"};
        for (const auto& w : storage) argv.push_back(w.c_str());
        wxCmdLineParser parser(static_cast<int>(argv.size()), const_cast<char**>(argv.data()));
        UpdaterParamsSource::InitializeCommandLine(parser);
        // The two counts must straddle kMaxParameters: with a limit of 100, 100 words parse and
        // 101 do not.
        EXPECT_EQ(parser.Parse(false) == 0, words <= UpdaterParamsSource::kMaxParameters) << words;
    }
}

}  // namespace
}  // namespace updater
}  // namespace pmx
