#include "tools/get/GetCommandLine.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "tools/get/GetExitCode.h"

namespace pmx::tools {
namespace {

using Result = GetCommandLine::Result;
using Action = GetCommandLine::Action;

Result Usage(const std::string& error) {
    Result result;
    result.error = error;
    return result;
}

bool ParseInt32(const std::string& text, int32_t& value) {
    if (text.empty()) return false;
    errno = 0;
    char* end = nullptr;
    const long parsed = std::strtol(text.c_str(), &end, 0);
    if (errno != 0 || *end != '\0' || parsed < INT32_MIN || parsed > INT32_MAX) return false;
    value = static_cast<int32_t>(parsed);
    return true;
}

// Applies one option with its value; an error text, or empty.
std::string ApplyOption(const std::string& name, const std::string& value, GetOptions& options) {
    if (value.empty()) return "empty value for " + name;
    if (name == "--manifest-host") {
        options.manifestHost = value;
    } else if (name == "--geolocation-url") {
        options.geolocationUrl = value;
    } else if (name == "--analytics-url") {
        options.analyticsUrl = value;
    } else if (name == "--log-mask") {
        int32_t mask = 0;
        if (!ParseInt32(value, mask)) return "invalid value '" + value + "' for --log-mask";
        options.logMask = mask;
    } else {
        return "unrecognized option '" + name + "'";
    }
    return {};
}

bool TakesValue(const std::string& name) {
    return name == "--manifest-host" || name == "--geolocation-url" || name == "--analytics-url" ||
           name == "--log-mask";
}

// PACKAGE[@VERSION]; an error text, or empty.
std::string ApplyPackage(const std::string& text, GetOptions& options) {
    const auto at = text.find('@');
    options.packageId = text.substr(0, at);
    if (at != std::string::npos) {
        options.versionId = text.substr(at + 1);
        if (options.versionId.empty()) return "empty version in '" + text + "'";
    }
    if (options.packageId.empty()) return "empty package in '" + text + "'";
    return {};
}

}  // namespace

Result GetCommandLine::Parse(const std::vector<std::string>& args) {
    Result result;
    GetOptions& options = result.options;
    std::vector<std::string> operands;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            operands.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
        } else if (arg == "-h" || arg == "--help") {
            result.action = Action::Help;
            return result;
        } else if (arg == "--version") {
            result.action = Action::Version;
            return result;
        } else if (arg == "--verify") {
            options.verify = true;
        } else if (arg == "--json") {
            options.json = true;
        } else if (arg == "-q" || arg == "--quiet") {
            options.quiet = true;
        } else {
            const auto equals = arg.find('=');
            const std::string name = arg.substr(0, equals);
            if (!TakesValue(name)) return Usage("unrecognized option '" + arg + "'");
            std::string value;
            if (equals != std::string::npos) {
                value = arg.substr(equals + 1);
            } else if (i + 1 < args.size()) {
                value = args[++i];
            } else {
                return Usage("option '" + name + "' requires a value");
            }
            const std::string error = ApplyOption(name, value, options);
            if (!error.empty()) return Usage(error);
        }
    }
    if (operands.size() != 3) {
        return Usage(operands.size() < 3 ? "missing operand: PARTNER PACKAGE[@VERSION] DEST"
                                         : "extra operand '" + operands[3] + "'");
    }
    options.partnerId = operands[0];
    options.destPath = operands[2];
    if (options.partnerId.empty()) return Usage("empty partner");
    if (options.destPath.empty()) return Usage("empty destination");
    const std::string error = ApplyPackage(operands[1], options);
    if (!error.empty()) return Usage(error);
    result.action = Action::Get;
    return result;
}

std::string GetCommandLine::HelpText() {
    return "Usage: pmx-get [OPTION]... PARTNER PACKAGE[@VERSION] DEST\n"
           "Download one version of a package (its current version when none is given) into the\n"
           "folder DEST, every chunk verified. Interrupted (Ctrl-C, SIGTERM), it keeps what it\n"
           "has: running the same command again resumes.\n"
           "\n"
           "      --manifest-host=HOST[:PORT]  where the package and node-list manifests are\n"
           "      --geolocation-url=URL        where the country of this machine is asked\n"
           "      --analytics-url=URL          where analytics events are posted\n"
           "      --verify                     check the files already in DEST; download nothing\n"
           "      --log-mask=MASK              the engine's log mask (event types to log)\n"
           "      --json                       one JSON event per line on standard output\n"
           "  -q, --quiet                      no progress, only errors\n"
           "  -h, --help                       display this help and exit\n"
           "      --version                    output version information and exit\n"
           "\n"
           "Progress goes to standard error: one line redrawn on a terminal, a plain line every\n"
           "few seconds otherwise.\n"
           "\n" +
           GetExitCode::HelpText();
}

}  // namespace pmx::tools
