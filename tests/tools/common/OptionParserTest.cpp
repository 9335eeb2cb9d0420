/*
 * Runs argument lists through one OptionParser and compares what its handlers saw, the operands
 * left over, the final option and the error text. The fixture registers the options; flag, tag and
 * number handlers append to a shared log, which makes their order visible, while text and choice
 * options write straight into a variable. A table covers the accepted forms and the exact error
 * lines, and two smaller tests follow those variables. The parser is reused for all rows of the
 * table, so the log must be emptied before each parse.
 */
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tools/common/OptionParser.h"

namespace pmx::tools {
namespace {

// A parser of every kind of option, whose handlers write down what they were given, in order.
class OptionParserTest : public ::testing::Test {
protected:
    // Handlers capture this fixture, and the parser is handed name_ and mode_ themselves, so a
    // parse shows its effect in these members.
    OptionParserTest() {
        // A final option ends the parse: "--help --bogus" gives no error, whereas "--bogus --help"
        // fails before help is reached.
        parser_.AddFinal("--help");
        // An alias is reported under its full name, so "-h" yields the final option "--help".
        parser_.AddAlias("-h", "--help");
        parser_.AddFlag("--verbose", [this] { log_ += "verbose;"; });
        parser_.AddAlias("-v", "--verbose");
        parser_.AddText("--name", name_);
        // The returned text is the reason for a refusal, which the parser puts behind "invalid
        // value 'bad' for '--tag': ". An empty text accepts the value.
        parser_.AddValue("--tag", [this](const std::string& value) -> std::string {
            if (value == "bad") return "expected anything but bad";
            log_ += "tag=" + value + ";";
            return {};
        });
        parser_.AddChoice("--mode", {"fast", "safe", "slow"}, mode_);
        // Both bounds are allowed values. Without the third field no size suffix is taken, so "8k"
        // is refused here.
        parser_.AddUnsigned("--port", {0, 65535},
                            [this](uint64_t n) { log_ += "port=" + std::to_string(n) + ";"; });
        // The third field allows K, M and G as powers of 1024: "64K" arrives as 65536 and "4m" as
        // 4194304.
        parser_.AddUnsigned("--size", {1, UINT64_MAX, true},
                            [this](uint64_t n) { log_ += "size=" + std::to_string(n) + ";"; });
    }

    OptionParser parser_;
    std::string log_;
    // A start value that tells "never written" apart from "set to an empty text".
    std::string name_ = "unset";
    std::string mode_ = "unset";
};

// Brackets keep the borders visible: one argument "a b" gives "[a b]", two give "[a][b]", and no
// arguments give an empty string.
std::string Joined(const std::vector<std::string>& args) {
    std::string joined;
    for (const auto& arg : args) joined += "[" + arg + "]";
    return joined;
}

// The number rows probe the edges. 18446744073709551615 is the largest 64-bit value and passes.
// 17179869184G is 2^34 times 2^30, exactly 2^64, and must be refused, not wrapped round to 0.
TEST_F(OptionParserTest, ParsesEveryFormAndNamesEveryError) {
    const struct {
        // Without a program name: the first element is already an argument.
        std::vector<std::string> args;
        // What the handlers saw, the operands joined, the final option, the error line.
        std::string log;
        // After "--" everything is an operand, even "-v" or another "--"; a lone "-" is one as
        // well.
        std::string operands;
        std::string finalOption;
        std::string error;
    } cases[] = {
        {{"--tag=b"}, "tag=b;", "", "", ""},
        {{"--tag", "b"}, "tag=b;", "", "", ""},
        {{"--tag=a=b"}, "tag=a=b;", "", "", ""},
        {{"--tag=", "x"}, "tag=;", "[x]", "", ""},
        // A separate value is taken whatever it looks like; "--tag=--port" reads the same.
        {{"--tag", "--port"}, "tag=--port;", "", "", ""},
        {{"--tag", "-"}, "tag=-;", "", "", ""},
        {{"a", "--tag", "1", "b"}, "tag=1;", "[a][b]", "", ""},
        {{"--tag", "a", "--tag=b", "--tag", "c"}, "tag=a;tag=b;tag=c;", "", "", ""},
        {{"-v", "a", "--verbose"}, "verbose;verbose;", "[a]", "", ""},
        {{"a", "--", "--tag", "-v", "--"}, "", "[a][--tag][-v][--]", "", ""},
        {{"-", "b"}, "", "[-][b]", "", ""},
        {{"--help", "--bogus"}, "", "", "--help", ""},
        {{"-v", "-h", "--tag"}, "verbose;", "", "--help", ""},
        {{"--port", "0", "--port=65535"}, "port=0;port=65535;", "", "", ""},
        {{"--mode", "Safe"},
         "",
         "",
         "",
         "invalid value 'Safe' for '--mode': expected fast, safe or slow"},
        {{"--mode="}, "", "", "", "invalid value '' for '--mode': expected fast, safe or slow"},
        {{"--size", "64K", "--size=4m", "--size", "1G", "--size", "7"},
         "size=65536;size=4194304;size=1073741824;size=7;",
         "",
         "",
         ""},
        {{"--size", "18446744073709551615"}, "size=18446744073709551615;", "", "", ""},
        {{"--tag"}, "", "", "", "option '--tag' requires a value"},
        {{"a", "--port"}, "", "", "", "option '--port' requires a value"},
        {{"--bogus", "--help"}, "", "", "", "unrecognized option '--bogus'"},
        {{"--bogus=1"}, "", "", "", "unrecognized option '--bogus=1'"},
        {{"-x"}, "", "", "", "unrecognized option '-x'"},
        {{"-vh"}, "", "", "", "unrecognized option '-vh'"},
        {{"--verbose=1"}, "", "", "", "option '--verbose' takes no value"},
        {{"--help=1"}, "", "", "", "option '--help' takes no value"},
        {{"--tag", "a", "--tag", "bad", "--tag", "c"},
         "tag=a;",
         "",
         "",
         "invalid value 'bad' for '--tag': expected anything but bad"},
        {{"--port", "65536"},
         "",
         "",
         "",
         "invalid value '65536' for '--port': expected a whole number from 0 to 65535"},
        {{"--port=-1"},
         "",
         "",
         "",
         "invalid value '-1' for '--port': expected a whole number from 0 to 65535"},
        {{"--port", "x"},
         "",
         "",
         "",
         "invalid value 'x' for '--port': expected a whole number from 0 to 65535"},
        {{"--port="},
         "",
         "",
         "",
         "invalid value '' for '--port': expected a whole number from 0 to 65535"},
        {{"--port", "8k"},
         "",
         "",
         "",
         "invalid value '8k' for '--port': expected a whole number from 0 to 65535"},
        {{"--port", "99999999999999999999"},
         "",
         "",
         "",
         "invalid value '99999999999999999999' for '--port': expected a whole number from 0 to "
         "65535"},
        {{"--size", "0"},
         "",
         "",
         "",
         "invalid value '0' for '--size': expected a whole number of at least 1, with an "
         "optional K, M or G suffix"},
        {{"--size", "1X"},
         "",
         "",
         "",
         "invalid value '1X' for '--size': expected a whole number of at least 1, with an "
         "optional K, M or G suffix"},
        {{"--size", "K"},
         "",
         "",
         "",
         "invalid value 'K' for '--size': expected a whole number of at least 1, with an "
         "optional K, M or G suffix"},
        {{"--size", "17179869184G"},
         "",
         "",
         "",
         "invalid value '17179869184G' for '--size': expected a whole number of at least 1, "
         "with an optional K, M or G suffix"},
    };
    for (const auto& c : cases) {
        log_.clear();
        const OptionParser::Outcome outcome = parser_.Parse(c.args);
        const std::string input = Joined(c.args);
        // Checked for failing rows too: handlers run as the arguments are read, so "--tag a --tag
        // bad --tag c" leaves "tag=a;" and never reaches c.
        EXPECT_EQ(log_, c.log) << input;
        EXPECT_EQ(outcome.error, c.error) << input;
        EXPECT_EQ(outcome.finalOption, c.finalOption) << input;
        // Operands count only for a parse that succeeds. The row "a --port" has one before its
        // error, yet its operand column is blank.
        if (c.error.empty()) {
            EXPECT_EQ(Joined(outcome.operands), c.operands) << input;
        }
    }
}

TEST_F(OptionParserTest, TextKeepsTheLastValueEmptyIncluded) {
    EXPECT_EQ(name_, "unset");
    EXPECT_EQ(parser_.Parse({"--name", "a b"}).error, "");
    EXPECT_EQ(name_, "a b");
    // Both values are stored in turn, and the empty one after "=" is a value like any other, so it
    // replaces "x".
    EXPECT_EQ(parser_.Parse({"--name=x", "--name="}).error, "");
    EXPECT_EQ(name_, "");
}

TEST_F(OptionParserTest, ChoiceTakesOnlyItsOwnWords) {
    EXPECT_EQ(parser_.Parse({"--mode", "safe", "--mode=slow"}).error, "");
    EXPECT_EQ(mode_, "slow");
    // Words are compared with their case. "fast" has been stored by the time "FAST" is refused,
    // and the refusal does not undo it.
    EXPECT_NE(parser_.Parse({"--mode", "fast", "--mode", "FAST"}).error, "");
    EXPECT_EQ(mode_, "fast") << "a refused word leaves the last good one";
}

}  // namespace
}  // namespace pmx::tools
