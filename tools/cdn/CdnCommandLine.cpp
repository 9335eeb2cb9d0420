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

// The fault options as given, applied once all options are known: every node's first, then
// each node's own on top, whatever their order on the command line.
struct FaultSpecs {
    std::vector<std::string> everyNode;
    std::vector<std::pair<unsigned, std::string>> perNode;

    std::string AddEveryNode(const std::string& spec) {
        everyNode.push_back(spec);
        return NodeFaults().Apply(spec);
    }
    std::string AddPerNode(const std::string& value) {
        const auto colon = value.find(':');
        const auto node = ManifestFields::ParseUnsigned(value.substr(0, colon));
        if (colon == std::string::npos || !node || *node == 0 || *node > 64) {
            return "invalid value '" + value + "' for --node-faults (NODE:SPEC)";
        }
        perNode.emplace_back(static_cast<unsigned>(*node), value.substr(colon + 1));
        return NodeFaults().Apply(perNode.back().second);
    }
    // An error text, or empty.
    std::string Resolve(CdnOptions& options) const {
        for (unsigned node = 1; node <= options.nodes; ++node) {
            NodeFaults faults;
            for (const std::string& spec : everyNode) faults.Apply(spec);
            for (const auto& [which, spec] : perNode) {
                if (which == node) faults.Apply(spec);
            }
            const std::string error = faults.Apply("");
            if (!error.empty()) return "node " + std::to_string(node) + ": " + error;
            if (faults.Any()) options.nodeFaults[node] = faults;
        }
        for (const auto& [which, spec] : perNode) {
            if (which > options.nodes) return "--node-faults names node " + std::to_string(which);
        }
        return {};
    }
};

// Applies one option with its value; an error text, or empty.
std::string ApplyOption(const std::string& name, const std::string& value, CdnOptions& options,
                        FaultSpecs& faults) {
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
    } else if (name == "--faults") {
        return faults.AddEveryNode(value);
    } else if (name == "--node-faults") {
        return faults.AddPerNode(value);
    } else if (name == "--seed") {
        const auto seed = ManifestFields::ParseUnsigned(value);
        if (!seed) return "invalid value '" + value + "' for --seed";
        options.seed = *seed;
    } else {
        return "unrecognized option '" + name + "'";
    }
    return {};
}

}  // namespace

Result CdnCommandLine::Parse(const std::vector<std::string>& args) {
    Result result;
    FaultSpecs faults;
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
            const std::string error = ApplyOption(name, "", result.options, faults);
            return Usage(error.rfind("unrecognized", 0) == 0
                             ? error
                             : "option '" + name + "' needs a value");
        }
        const std::string error = ApplyOption(name, value, result.options, faults);
        if (!error.empty()) return Usage(error);
    }
    if (operands.size() != 1) return Usage("expected one ROOT folder to serve");
    result.options.root = operands[0];
    const std::string error = faults.Resolve(result.options);
    if (!error.empty()) return Usage(error);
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
      --faults SPEC        make every node misbehave, SPEC being a comma-separated
                           list of reset=P, 503=P, corrupt=P and stall=P (P percent
                           of file answers: reset or stall part-way, answer 503,
                           invert every byte) and throttle=BYTES (per second)
      --node-faults N:SPEC the same for node N only, on top of --faults
      --seed N             seed the fault draws (default: random; printed at start)
  -h, --help               display this help and exit
      --version            output version information and exit

On start, one line per port goes to standard output: "manifest 127.0.0.1:PORT",
then "node 1 127.0.0.1:PORT", ..., and "seed N" when faults are injected.

Exit status: 0 after a clean stop, 1 if serving could not start, 2 on a usage error.
)";
}

}  // namespace pmx::tools
