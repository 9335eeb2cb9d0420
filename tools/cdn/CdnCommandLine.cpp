/*
 * Turns the arguments into a Result in two passes. While the parser runs, its callbacks write
 * plain values straight into the result's options and collect fault specs as text; the checks that
 * need several options at once, fault resolution and the TLS pair, run afterwards. The callbacks
 * hold references to locals of Parse, so the parser must not outlive them. An error at any stage
 * throws the half-filled options away.
 */
#include "tools/cdn/CdnCommandLine.h"

#include <cctype>
#include <optional>
#include <stdexcept>

#include "tools/cdn/TlsServerContext.h"
#include "tools/common/OptionParser.h"

namespace pmx::tools {
namespace {

using Result = CdnCommandLine::Result;
using Action = CdnCommandLine::Action;

// The nodes one server may run, and the highest node --node-faults may name.
constexpr uint64_t kMaxNodes = 64;

// The action keeps its default, UsageError, and the options are fresh defaults, so nothing parsed
// before the error reaches the caller.
Result Usage(const std::string& error) {
    Result result;
    result.error = error;
    return result;
}

// The fault options as given, applied once all options are known: every node's first, then
// each node's own on top, whatever their order on the command line.
struct FaultSpecs {
    struct NodeSpec {
        unsigned node = 0;
        std::string spec;
        // As given, "NODE:SPEC", for the error line.
        std::string value;
    };
    // Kept in command-line order, so a later spec is applied on top of an earlier one.
    std::vector<std::string> everyNode;
    std::vector<NodeSpec> perNode;

    // Applies the spec to a throwaway NodeFaults just to get its error text while the option is
    // being read; the kept text is applied for real in Resolve.
    std::string AddEveryNode(const std::string& spec) {
        everyNode.push_back(spec);
        return NodeFaults().Apply(spec);
    }
    std::string AddPerNode(const std::string& value) {
        // Splits at the first colon: "2:reset=5" gives node 2 and spec "reset=5". Without a colon
        // there is no node, which is the same error as a bad number.
        const auto colon = value.find(':');
        const auto node = colon == std::string::npos
                              ? std::nullopt
                              : OptionParser::ParseUnsigned(value.substr(0, colon), {1, kMaxNodes});
        // Only the fixed maximum can be checked here, because --nodes may still follow; Resolve
        // compares with the real count.
        if (!node) return "expected NODE:SPEC, NODE from 1 to " + std::to_string(kMaxNodes);
        perNode.push_back({static_cast<unsigned>(*node), value.substr(colon + 1), value});
        return NodeFaults().Apply(perNode.back().spec);
    }
    // An error text, or empty.
    std::string Resolve(CdnOptions& options) const {
        // Counts from 1 to match the keys of nodeFaults, where the server looks a node up by its
        // port's index and index 0 is the manifest host.
        for (unsigned node = 1; node <= options.nodes; ++node) {
            NodeFaults faults;
            // The returned texts are dropped in these loops, since each spec was already tried
            // alone when it was read. The closing Apply("") reports on the combination, which may
            // be wrong even if its parts are not.
            for (const std::string& spec : everyNode) faults.Apply(spec);
            for (const NodeSpec& own : perNode) {
                if (own.node == node) faults.Apply(own.spec);
            }
            const std::string error = faults.Apply("");
            if (!error.empty()) return "node " + std::to_string(node) + ": " + error;
            // A node without faults gets no entry, which the server reads as serving faithfully.
            if (faults.Any()) options.nodeFaults[node] = faults;
        }
        // With --nodes 3, "5:reset=1" passes AddPerNode and is turned down here, rather than
        // silently having no effect.
        for (const NodeSpec& own : perNode) {
            if (own.node > options.nodes) {
                return "invalid value '" + own.value + "' for '--node-faults': there are " +
                       std::to_string(options.nodes) + " nodes";
            }
        }
        return {};
    }
};

// The code goes unescaped into the JSON of the geolocation answer, so the two-letter rule also
// keeps that answer valid. The casts are needed because isupper is undefined for negative char
// values.
std::string StoreCountry(const std::string& value, CdnOptions& options) {
    if (value.size() != 2 || !std::isupper(static_cast<unsigned char>(value[0])) ||
        !std::isupper(static_cast<unsigned char>(value[1]))) {
        return "expected two upper-case letters";
    }
    options.country = value;
    return {};
}

// The callbacks capture options and faults by reference; both must live until parsing is done.
void Declare(OptionParser& parser, CdnOptions& options, FaultSpecs& faults) {
    parser.AddFinal("--help");
    parser.AddAlias("-h", "--help");
    parser.AddFinal("--version");
    // The range keeps the narrowing cast lossless. Whether the node ports above this one still fit
    // is checked when the server binds them.
    parser.AddUnsigned("--port", {0, 65535},
                       [&options](uint64_t port) { options.port = static_cast<uint16_t>(port); });
    parser.AddUnsigned("--nodes", {0, kMaxNodes}, [&options](uint64_t nodes) {
        options.nodes = static_cast<unsigned>(nodes);
    });
    parser.AddValue("--country",
                    [&options](const std::string& value) { return StoreCountry(value, options); });
    parser.AddText("--analytics", options.analyticsFile);
    parser.AddText("--access-log", options.accessLog);
    parser.AddValue("--faults",
                    [&faults](const std::string& value) { return faults.AddEveryNode(value); });
    parser.AddValue("--node-faults",
                    [&faults](const std::string& value) { return faults.AddPerNode(value); });
    // Stored as an optional, so --seed 0 is a real seed and differs from no seed at all.
    parser.AddUnsigned("--seed", {}, [&options](uint64_t seed) { options.seed = seed; });
    parser.AddText("--tls-cert", options.tlsCert);
    parser.AddText("--tls-key", options.tlsKey);
}

// Both files or neither; a file that cannot serve is a usage error now, not a failed start.
std::string CheckTls(const CdnOptions& options) {
    if (options.tlsCert.empty() != options.tlsKey.empty()) {
        return "'--tls-cert' and '--tls-key' are given together or not at all";
    }
    if (options.tlsCert.empty()) return {};
    try {
        // The loaded context is discarded, as only the exception matters here; the server loads
        // the files again when it is built.
        TlsServerContext::Load(options.tlsCert, options.tlsKey);
    } catch (const std::invalid_argument& e) {
        return e.what();
    }
    return {};
}

}  // namespace

Result CdnCommandLine::Parse(const std::vector<std::string>& args) {
    Result result;
    FaultSpecs faults;
    OptionParser parser;
    Declare(parser, result.options, faults);
    const OptionParser::Outcome parsed = parser.Parse(args);
    if (!parsed.error.empty()) return Usage(parsed.error);
    // Answered before the operands are counted, so --help works without a ROOT.
    if (!parsed.finalOption.empty()) {
        result.action = parsed.finalOption == "--help" ? Action::Help : Action::Version;
        return result;
    }
    if (parsed.operands.size() != 1) return Usage("expected one ROOT folder to serve");
    result.options.root = parsed.operands[0];
    // Resolve has to come after parsing, as it needs the final node count.
    std::string error = faults.Resolve(result.options);
    if (error.empty()) error = CheckTls(result.options);
    if (!error.empty()) return Usage(error);
    result.action = Action::Serve;
    return result;
}

// The defaults quoted in the text are typed by hand and repeat those of CdnOptions, so a change
// there has to be made here too.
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
      --tls-cert FILE      serve TLS only on every port, with the PEM certificate
                           chain FILE (the server's certificate first)
      --tls-key FILE       the PEM private key of that certificate; both or neither
  -h, --help               display this help and exit
      --version            output version information and exit

On start, one line per port goes to standard output: "manifest 127.0.0.1:PORT",
then "node 1 127.0.0.1:PORT", ..., and "seed N" when faults are injected.

Exit status: 0 after a clean stop, 1 if serving could not start, 2 on a usage error.
)";
}

}  // namespace pmx::tools
