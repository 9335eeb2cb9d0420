/*
 * Runs real shell commands and checks how text is quoted, which commands are refused, how often a
 * failing one is repeated and what output comes back. Escape turns text into a single shell word,
 * which the other tests splice into the commands they give to Execute. Runs are counted by the
 * lines a command appends to a file in a temporary folder, so failed runs leave a trace too.
 * Outcome reduces a call to a short name, "none" when nothing was thrown.
 */
#include <cerrno>
#include <cstring>
#include <string>

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>

#include "file/InaccessibleException.h"
#include "file/posix/Shell.h"
#include "tests/file/FileTestSupport.h"

namespace pmx::file::posix {
namespace {

using namespace std::string_literals;

TEST(ShellTest, EscapeQuotesEveryCharacterAndRefusesWhatNoWordCarriesSafely) {
    const struct {
        std::string text;
        std::string escaped;  // "BadPath" when refused
    } cases[] = {
        {"it's", "'it'\\''s'"},
        {"", "''"},
        {"a b", "'a b'"},
        {"''", "''\\'''\\'''"},
        {"$(rm -rf x)`y`", "'$(rm -rf x)`y`'"},
        {"a-b", "'a-b'"},
        {"./-n", "'./-n'"},
        {"/tmp/-rf", "'/tmp/-rf'"},
        {"-n", "BadPath"},  // the command would read it as an option
        {"--help", "BadPath"},
        {"-", "BadPath"},
        {"a\0b"s, "BadPath"},  // the shell would see only "a"
        {"\0"s, "BadPath"},
    };
    // A quote inside the text closes the quoted part, adds \' and opens a new one: it's becomes
    // 'it' then \' then 's'.
    for (const auto& c : cases) {
        std::string escaped;
        const std::string outcome = test::Outcome([&] { escaped = Shell::Escape(c.text); });
        EXPECT_EQ(outcome == "none" ? escaped : outcome, c.escaped) << c.text;
    }
}

TEST(ShellTest, EscapedTextReachesTheCommandUnchanged) {
    const std::string hostile[] = {
        "it's", "a \"b\" c", "$HOME `id` $(id) ; | & > <", "tab\there", "back\\slash", "a -n", "*"};
    for (const auto& text : hostile) {
        // printf '%s' adds no newline, so the output must equal the text byte for byte.
        EXPECT_EQ(Shell::Execute<InaccessibleException>("printf '%s' " + Shell::Escape(text), 0),
                  text);
    }
}

TEST(ShellTest, CommandWithANulByteIsRefusedUnrun) {
    test::TempFolder temp;
    // The s suffix keeps the NUL and what follows it; a plain literal would be appended only up to
    // the NUL, leaving a valid command.
    const std::string command = "echo run > " + Shell::Escape(temp / "runs") + "\0; :"s;
    EXPECT_EQ(test::Outcome([&] { Shell::Execute<InaccessibleException>(command, 2); }), "BadPath");
    // Had the part before the NUL been run, the file would hold "run\n".
    EXPECT_EQ(temp.Read("runs"), "");
}

TEST(ShellTest, FailingCommandIsTriedThreeTimesWithTwoRetriesThenThrows) {
    test::TempFolder temp;
    const std::string log = Shell::Escape(temp / "runs");
    // The second argument counts retries after the first run, so 2 allows three runs.
    EXPECT_THROW(Shell::Execute<InaccessibleException>("echo run >> " + log + "; exit 3", 2),
                 InaccessibleException);
    EXPECT_EQ(temp.Read("runs"), "run\nrun\nrun\n");
}

// A shell that cannot be started (here: the shell's file is hidden under an empty device in a
// private mount namespace) is a failed run, not memory exhaustion.
TEST(ShellTest, CommandThatCannotBeStartedThrowsTheCallersException) {
    // Done in a child because the changed mounts would otherwise take the shell away from the
    // tests that follow.
    const std::string report = test::RunInChild([]() -> std::string {
        // The order matters: mounts are made private before /bin/sh is covered, so that the bind
        // mount does not spread to the namespace outside.
        if (unshare(CLONE_NEWNS) != 0 ||
            mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("/dev/null", "/bin/sh", nullptr, MS_BIND, nullptr) != 0) {
            return "SKIP: cannot hide the shell (" + std::string(std::strerror(errno)) + ")";
        }
        const std::string outcome =
            test::Outcome([] { Shell::Execute<InaccessibleException>("echo x", 2); });
        return outcome == "Inaccessible" ? "" : outcome;
    });
    if (report.rfind("SKIP:", 0) == 0) GTEST_SKIP() << report;
    EXPECT_EQ(report, "");
}

TEST(ShellTest, RetryThatSucceedsReturnsItsOutput) {
    test::TempFolder temp;
    const std::string log = Shell::Escape(temp / "runs");
    // The first run counts one line, so test fails and nothing is printed; the second counts two
    // and prints. The third permitted run must not happen.
    const std::string command =
        "echo run >> " + log + "; test $(wc -l < " + log + ") -ge 2 && echo done";
    EXPECT_EQ(Shell::Execute<InaccessibleException>(command, 2), "done\n");
    EXPECT_EQ(temp.Read("runs"), "run\nrun\n");
}

TEST(ShellTest, OutputLongerThanOneLineBufferIsCollectedWhole) {
    const std::string output =
        Shell::Execute<InaccessibleException>("head -c 10000 /dev/zero | tr '\\0' x; echo", 0);
    EXPECT_EQ(output, std::string(10000, 'x') + "\n");
}

}  // namespace
}  // namespace pmx::file::posix
