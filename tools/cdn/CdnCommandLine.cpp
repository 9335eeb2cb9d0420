#include "tools/cdn/CdnCommandLine.h"

#include <cctype>

#include "engine/manifest/ManifestFields.h"

namespace pmx::tools {
namespace {

using Result = CdnCommandLine::Result;
using Action = CdnCommandLine::Action;

Result Usage(const std::string& error) {
    Result result;
    result.error = error;
    return result;
}

// Applies one option with its value; an error text, or empty.
std::string ApplyOption(const std::string& name, const std::string& value, CdnOptions& options) {
    if (name == "--port" || name == "--nodes") {
        const auto number = ManifestFields::ParseUnsigned(value);
        const uint64_t limit = name == "--port" ? 65535 : 64;
        if (!number || *number > limit) return "invalid value '" + value + "' for " + name;
        if (name == "--port") options.port = static_cast<uint16_t>(*number);
        if (name == "--nodes") options.nodes = static_cast<unsigned>(*number);
    } else if (name == "--country") {
        if (value.size() != 2 || !std::isupper(static_cast<unsigned char>(value[0])) ||
            !std::isupper(static_cast<unsigned char>(value[1]))) {
            return "invalid country code '" + value + "' (two upper-case letters)";
        }
        options.country = value;
    } else if (name == "--analytics") {
        options.analyticsFile = value;
    } else if (name == "--access-log") {
        options.accessLog = value;
    } else {
        return "unrecognized option '" + name + "'";
    }
    return {};
}

}  // namespace

Result CdnCommandLine::Parse(const std::vector<std::string>& args) {
    Result result;
    std::vector<std::string> operands;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg.size() < 2 || arg[0] != '-') {
            operands.push_back(arg);
            continue;
        }
        const auto equals = arg.find('=');
        const std::string name = arg.substr(0, equals);
        if (name == "--help" || name == "-h" || name == "--version") {
            if (equals != std::string::npos) return Usage("option '" + name + "' takes no value");
            result.action = name == "--version" ? Action::Version : Action::Help;
            return result;
        }
        std::string value;
        if (equals != std::string::npos) {
            value = arg.substr(equals + 1);
        } else if (i + 1 < args.size() && args[i + 1].rfind("--", 0) != 0) {
            value = args[++i];
        } else {
            const std::string error = ApplyOption(name, "", result.options);
            return Usage(error.rfind("unrecognized", 0) == 0
                             ? error
                             : "option '" + name + "' needs a value");
        }
        const std::string error = ApplyOption(name, value, result.options);
        if (!error.empty()) return Usage(error);
    }
    if (operands.size() != 1) return Usage("expected one ROOT folder to serve");
    result.options.root = operands[0];
    result.action = Action::Serve;
    return result;
}

std::string CdnCommandLine::HelpText() {
    return R"(Usage: pmx-cdn [OPTION]... ROOT
Serve the folder ROOT (a pmx-pack output) on 127.0.0.1: the manifest host on one
port and each download node on the ports after it, until interrupted (SIGINT or
SIGTERM).

Every port serves the files below ROOT to GET and HEAD, with single byte ranges
(206, or 416 past the end) and keep-alive; "/geo-location" answers a geolocation
for the requesting address; every POST body is taken as an analytics post.

      --port PORT          the manifest host's port; node i listens on PORT+i
                           (default: 8000; 0: any free ports, printed at start)
      --nodes N            number of download nodes (default: 3)
      --country CODE       country of the geolocation answer (default: US)
      --analytics FILE     append every POST body to FILE, one line each
      --access-log FILE    append one line per request to FILE (default: standard
                           error)
  -h, --help               display this help and exit
      --version            output version information and exit

On start, one line per port goes to standard output: "manifest 127.0.0.1:PORT",
then "node 1 127.0.0.1:PORT", ...

Exit status: 0 after a clean stop, 1 if serving could not start, 2 on a usage error.
)";
}

}  // namespace pmx::tools
