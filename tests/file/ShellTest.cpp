#include <string>

#include <gtest/gtest.h>

#include "file/InaccessibleException.h"
#include "file/posix/Shell.h"
#include "tests/file/FileTestSupport.h"

namespace pmx::file::posix {
namespace {

TEST(ShellTest, EscapeQuotesEveryCharacter) {
    const struct {
        std::string text;
        std::string escaped;
    } cases[] = {
        {"it's", "'it'\\''s'"},
        {"", "''"},
        {"a b", "'a b'"},
        {"''", "''\\'''\\'''"},
        {"$(rm -rf x)`y`", "'$(rm -rf x)`y`'"},
    };
    for (const auto& c : cases) EXPECT_EQ(Shell::Escape(c.text), c.escaped) << c.text;
}

TEST(ShellTest, EscapedTextReachesTheCommandUnchanged) {
    const std::string hostile[] = {
        "it's", "a \"b\" c", "$HOME `id` $(id) ; | & > <", "tab\there", "back\\slash", "-n", "*"};
    for (const auto& text : hostile) {
        EXPECT_EQ(Shell::Execute<InaccessibleException>("printf '%s' " + Shell::Escape(text), 0),
                  text);
    }
}

TEST(ShellTest, FailingCommandIsTriedThreeTimesWithTwoRetriesThenThrows) {
    test::TempFolder temp;
    const std::string log = Shell::Escape(temp / "runs");
    EXPECT_THROW(Shell::Execute<InaccessibleException>("echo run >> " + log + "; exit 3", 2),
                 InaccessibleException);
    EXPECT_EQ(temp.Read("runs"), "run\nrun\nrun\n");
}

TEST(ShellTest, RetryThatSucceedsReturnsItsOutput) {
    test::TempFolder temp;
    const std::string log = Shell::Escape(temp / "runs");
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
