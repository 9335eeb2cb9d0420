#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace pmx::tools {

// The command-line grammar the tools share: "--name=value" or "--name value", flags, short
// aliases ("-h"), final options that end parsing ("--help"), "--" before operands that begin
// with "-", and one wording for every error. Each tool declares its options with handlers that
// store into its own options struct; the handlers run in command-line order, once per
// occurrence, so a repeated option is seen as often as it is given.
//
// Not thread-safe; Parse is const and may be called again. Handlers are held by value: what
// they capture by reference must outlive the parser's use.
class OptionParser {
public:
    // Checks and stores one value; returns why the value is unusable ("expected ..."), or
    // empty when it was taken.
    using ValueHandler = std::function<std::string(const std::string& value)>;

    // The numbers an unsigned option accepts, inclusive.
    struct Range {
        uint64_t min = 0;
        uint64_t max = std::numeric_limits<uint64_t>::max();
        // "64K", "4M", "1G": binary multiples.
        bool sizeSuffixes = false;
    };

    struct Outcome {
        // The arguments that are not options, in order; every argument after "--".
        std::vector<std::string> operands;
        // The final option that ended parsing (by its long name), or empty.
        std::string finalOption;
        // One line naming the option and the bad value; empty when the command line parsed.
        std::string error;
    };

    // An option without a value: "--name"; "--name=x" is an error.
    void AddFlag(const std::string& name, std::function<void()> set);
    // A flag that ends parsing and is reported as Outcome::finalOption (help, version): what
    // follows it is not looked at.
    void AddFinal(const std::string& name);
    // An option with a value: "--name=value", or "--name value" whatever the next argument is.
    void AddValue(const std::string& name, ValueHandler apply);
    // An option whose value is stored as given, empty included; `field` must outlive Parse.
    void AddText(const std::string& name, std::string& field);
    // An option whose value is one of `choices`, exactly; `field` must outlive Parse.
    void AddChoice(const std::string& name, std::vector<std::string> choices, std::string& field);
    // An option whose value is a whole number within `range`.
    void AddUnsigned(const std::string& name, Range range, std::function<void(uint64_t)> set);
    // A second spelling of a declared option, such as "-h" for "--help".
    void AddAlias(const std::string& alias, const std::string& name);

    Outcome Parse(const std::vector<std::string>& args) const;

    // A whole number in `range`, or none.
    static std::optional<uint64_t> ParseUnsigned(const std::string& text, Range range);

private:
    enum class Kind { Flag, Final, Value };

    struct Option {
        std::string name;
        Kind kind = Kind::Flag;
        std::function<void()> set;
        ValueHandler apply;
    };

    const Option* Find(const std::string& name) const;
    // Handles args[i] (an option), advancing `i` past a separate value; an error text, or empty.
    std::string ParseOption(const std::vector<std::string>& args, std::size_t& i,
                            Outcome& outcome) const;

    std::vector<Option> options_;
    // alias, long name
    std::vector<std::pair<std::string, std::string>> aliases_;
};

}  // namespace pmx::tools
