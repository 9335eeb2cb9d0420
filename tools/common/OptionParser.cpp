/*
 * Matches command-line arguments against a table of declared options and runs the handler of each
 * match. The Add functions fill the table, and the typed ones wrap their checks in a value handler
 * that returns an error text, so parsing needs only three kinds of option. Parse walks the
 * arguments and hands each option to ParseOption, which looks it up through Find and may move the
 * shared index past a separate value. Options and aliases must be declared before Parse is called.
 */
#include "tools/common/OptionParser.h"

#include <cctype>
#include <cstddef>
#include <utility>

#include "engine/manifest/ManifestFields.h"

namespace pmx::tools {
namespace {

std::string Quoted(const std::string& text) { return "'" + text + "'"; }

// What an unsigned option accepts, for its error line.
std::string Expected(const OptionParser::Range& range) {
    std::string text = "expected a whole number";
    // A range of 1 to 9 reads "from 1 to 9"; with no upper limit only a nonzero minimum is
    // mentioned, and the full range adds nothing.
    if (range.max != std::numeric_limits<uint64_t>::max()) {
        text += " from " + std::to_string(range.min) + " to " + std::to_string(range.max);
    } else if (range.min != 0) {
        text += " of at least " + std::to_string(range.min);
    }
    if (range.sizeSuffixes) text += ", with an optional K, M or G suffix";
    return text;
}

// Either case is accepted. A result of 1 also tells the caller that the last character is no
// suffix and must stay with the digits.
uint64_t SuffixMultiplier(char suffix) {
    // The cast matters because toupper is undefined for negative char values other than EOF.
    switch (std::toupper(static_cast<unsigned char>(suffix))) {
        case 'K':
            return uint64_t{1} << 10;
        case 'M':
            return uint64_t{1} << 20;
        case 'G':
            return uint64_t{1} << 30;
        default:
            return 1;
    }
}

}  // namespace

void OptionParser::AddFlag(const std::string& name, std::function<void()> set) {
    options_.push_back({name, Kind::Flag, std::move(set), {}});
}

// No handler is stored; the parser reports the name through the outcome instead.
void OptionParser::AddFinal(const std::string& name) {
    options_.push_back({name, Kind::Final, {}, {}});
}

void OptionParser::AddValue(const std::string& name, ValueHandler apply) {
    options_.push_back({name, Kind::Value, {}, std::move(apply)});
}

void OptionParser::AddText(const std::string& name, std::string& field) {
    AddValue(name, [&field](const std::string& value) -> std::string {
        field = value;
        return {};
    });
}

void OptionParser::AddChoice(const std::string& name, std::vector<std::string> choices,
                             std::string& field) {
    // The error text is built during the search and dropped on a match. The choices are moved into
    // the handler, but the field is held by reference.
    AddValue(name, [choices = std::move(choices), &field](const std::string& value) {
        std::string expected = "expected ";
        for (std::size_t i = 0; i < choices.size(); ++i) {
            if (choices[i] == value) {
                field = value;
                return std::string();
            }
            // The last choice is joined with "or": a, b and c give "expected a, b or c".
            expected += (i == 0 ? "" : i + 1 == choices.size() ? " or " : ", ") + choices[i];
        }
        return expected;
    });
}

void OptionParser::AddUnsigned(const std::string& name, Range range,
                               std::function<void(uint64_t)> set) {
    AddValue(name, [range, set = std::move(set)](const std::string& value) -> std::string {
        const auto number = ParseUnsigned(value, range);
        if (!number) return Expected(range);
        set(*number);
        return {};
    });
}

// The target is looked up only while parsing, so an alias may be added before its option.
void OptionParser::AddAlias(const std::string& alias, const std::string& name) {
    aliases_.emplace_back(alias, name);
}

std::optional<uint64_t> OptionParser::ParseUnsigned(const std::string& text, Range range) {
    std::string digits = text;
    const uint64_t multiplier =
        range.sizeSuffixes && !digits.empty() ? SuffixMultiplier(digits.back()) : 1;
    // "4M" becomes the digits "4" and the multiplier 1048576, giving 4194304.
    if (multiplier != 1) digits.pop_back();
    const auto value = ManifestFields::ParseUnsigned(digits);
    // Dividing the limit first keeps the product below from wrapping: with G the largest count is
    // 17179869183, and one more is refused.
    if (!value || *value > std::numeric_limits<uint64_t>::max() / multiplier) return std::nullopt;
    const uint64_t number = *value * multiplier;
    if (number < range.min || number > range.max) return std::nullopt;
    return number;
}

const OptionParser::Option* OptionParser::Find(const std::string& name) const {
    std::string longName = name;
    for (const auto& [alias, target] : aliases_) {
        // The comparison is with the name as given, not with longName, so an alias of an alias is
        // not followed. If an alias is declared twice, the last one wins.
        if (alias == name) longName = target;
    }
    for (const Option& option : options_) {
        if (option.name == longName) return &option;
    }
    return nullptr;
}

OptionParser::Outcome OptionParser::Parse(const std::vector<std::string>& args) const {
    Outcome outcome;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--") {
            outcome.operands.insert(outcome.operands.end(),
                                    args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
            break;
        }
        // "-" alone names standard input or output in the tradition: an operand.
        if (arg.size() < 2 || arg[0] != '-') {
            outcome.operands.push_back(arg);
            continue;
        }
        outcome.error = ParseOption(args, i, outcome);
        // Handlers that ran before an error keep their effect, so the caller must look at the
        // error before using the stored options.
        if (!outcome.error.empty() || !outcome.finalOption.empty()) break;
    }
    return outcome;
}

std::string OptionParser::ParseOption(const std::vector<std::string>& args, std::size_t& i,
                                      Outcome& outcome) const {
    const std::string& arg = args[i];
    // Only the first "=" separates, so "--name=a=b" passes "a=b" as the value.
    const auto equals = arg.find('=');
    const std::string name = arg.substr(0, equals);
    const Option* option = Find(name);
    if (!option) return "unrecognized option " + Quoted(arg);
    if (option->kind != Kind::Value) {
        if (equals != std::string::npos) return "option " + Quoted(name) + " takes no value";
        // The declared name is reported, so "-h" as an alias shows up as "--help".
        if (option->kind == Kind::Final) outcome.finalOption = option->name;
        // Final options have an empty function here, and calling one would throw
        // std::bad_function_call.
        if (option->set) option->set();
        return {};
    }
    std::string value;
    if (equals != std::string::npos) {
        value = arg.substr(equals + 1);
    } else if (i + 1 < args.size()) {
        // The index belongs to Parse's loop; advancing it keeps the value from being read again as
        // an operand or option.
        value = args[++i];
    } else {
        return "option " + Quoted(name) + " requires a value";
    }
    const std::string why = option->apply(value);
    if (why.empty()) return {};
    // The message names the option as it was typed, alias included, and ends with the handler's
    // own reason.
    return "invalid value " + Quoted(value) + " for " + Quoted(name) + ": " + why;
}

}  // namespace pmx::tools
