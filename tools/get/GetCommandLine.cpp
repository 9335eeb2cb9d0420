/*
 * Turns pmx-get's arguments into a GetOptions value with an action, or into an error text. Parse
 * registers the options with an OptionParser whose handlers write straight into the result's
 * options; a handler accepts a value by returning an empty text and refuses it by returning the
 * reason. The outcome is then read in a fixed order: an error first, then --help or --version,
 * then the operands. Whatever is wrong leaves through Usage. HelpText lists the options by hand,
 * so an option added to Parse must be added there too.
 */
#include "tools/get/GetCommandLine.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "engine/trust/SignerKey.h"
#include "engine/trust/TrustException.h"
#include "http/UrlScheme.h"
#include "tools/common/OptionParser.h"
#include "tools/get/GetExitCode.h"

namespace pmx::tools {
namespace {

using Result = GetCommandLine::Result;
using Action = GetCommandLine::Action;

// Relies on UsageError being the default action, so only the text has to be set. Options gathered
// before the error are dropped, because this is a fresh Result.
Result Usage(const std::string& error) {
    Result result;
    result.error = error;
    return result;
}

// The engine's log mask is signed; hexadecimal reads best for a mask of bits.
std::string StoreLogMask(const std::string& text, GetOptions& options) {
    const std::string expected = "expected a 32-bit whole number";
    // strtol reads an empty text as 0 with nothing left over, which would pass the checks below.
    if (text.empty()) return expected;
    // strtol sets errno on failure but does not clear it on success, so a value left by an earlier
    // call would look like an error.
    errno = 0;
    char* end = nullptr;
    // Base 0 accepts decimal, 0x hexadecimal and octal with a leading 0: "0x10" stores 16 and
    // "010" stores 8.
    const long parsed = std::strtol(text.c_str(), &end, 0);
    // Three ways to fail: overflow of long (errno), trailing characters as in "12k" (*end), and a
    // number that fits long but not 32 bits. "0xFFFFFFFF" is 4294967295 and is refused; a mask
    // with all bits set is written -1.
    if (errno != 0 || *end != '\0' || parsed < INT32_MIN || parsed > INT32_MAX) return expected;
    options.logMask = static_cast<int32_t>(parsed);
    return {};
}

// An option whose empty value would silently mean the engine's default.
OptionParser::ValueHandler StoreNonEmpty(std::string& field) {
    // The handler keeps a reference to the field, not a copy, so the options must outlive the
    // parser that holds it. In Parse both are locals of the same call.
    return [&field](const std::string& value) -> std::string {
        if (value.empty()) return "expected a non-empty value";
        field = value;
        return {};
    };
}

// A file read later by the engine: one that cannot be read is a usage error now, not a failed
// handshake per request later.
std::string StoreReadableFile(const std::string& path, std::string& field) {
    if (path.empty()) return "expected a file name";
    // Opened only to find out whether it can be; the stream closes on return and just the path is
    // kept.
    std::ifstream in(path);
    if (!in) return std::strerror(errno);
    field = path;
    return {};
}

// A public key as `pmx-pack keygen` prints it; checked now so a typo is a usage error.
std::string StoreTrustedKey(const std::string& text, GetOptions& options) {
    try {
        // Only the parse itself matters here: its result is discarded, and a TrustException means
        // the text is not a key.
        SignerKey::FromPublicText(text);
    } catch (const TrustException&) {
        return "expected a public key as 'pmx-pack keygen' prints it (44 Base64 characters)";
    }
    // Appends rather than assigns, so each use of the option adds one more key.
    options.trustedKeys.push_back(text);
    return {};
}

// PACKAGE[@VERSION]; an error text, or empty.
std::string ApplyPackage(const std::string& text, GetOptions& options) {
    const auto at = text.find('@');
    options.packageId = text.substr(0, at);
    if (at != std::string::npos) {
        options.versionId = text.substr(at + 1);
        // "game@" is refused because an empty versionId stands for the current version, and the
        // user evidently meant to name one.
        if (options.versionId.empty()) return "empty version in '" + text + "'";
    }
    if (options.packageId.empty()) return "empty package in '" + text + "'";
    return {};
}

}  // namespace

Result GetCommandLine::Parse(const std::vector<std::string>& args) {
    Result result;
    // The handlers below capture this reference, so they fill the very object that is returned.
    GetOptions& options = result.options;
    OptionParser parser;
    parser.AddFinal("--help");
    parser.AddAlias("-h", "--help");
    parser.AddFinal("--version");
    parser.AddFlag("--verify", [&options] { options.verify = true; });
    parser.AddFlag("--json", [&options] { options.json = true; });
    parser.AddFlag("--quiet", [&options] { options.quiet = true; });
    parser.AddAlias("-q", "--quiet");
    parser.AddValue("--manifest-host", StoreNonEmpty(options.manifestHost));
    parser.AddChoice("--manifest-scheme", {http::UrlScheme::kHttp, http::UrlScheme::kHttps},
                     options.manifestScheme);
    parser.AddValue("--ca-file", [&options](const std::string& value) {
        return StoreReadableFile(value, options.caFile);
    });
    parser.AddValue("--geolocation-url", StoreNonEmpty(options.geolocationUrl));
    parser.AddValue("--analytics-url", StoreNonEmpty(options.analyticsUrl));
    parser.AddValue("--log-mask",
                    [&options](const std::string& value) { return StoreLogMask(value, options); });
    parser.AddValue("--trusted-key", [&options](const std::string& value) {
        return StoreTrustedKey(value, options);
    });
    // The handlers run inside this call; once it returns without an error, every option given has
    // been stored.
    const OptionParser::Outcome parsed = parser.Parse(args);
    if (!parsed.error.empty()) return Usage(parsed.error);
    if (!parsed.finalOption.empty()) {
        // Only two final options are registered, so what is not --help is --version ("-h" is an
        // alias of --help). Returning here, before the operands are counted, lets both work
        // without any.
        result.action = parsed.finalOption == "--help" ? Action::Help : Action::Version;
        return result;
    }
    const std::vector<std::string>& operands = parsed.operands;
    if (operands.size() != 3) {
        // operands[3] is read only when there are more than three operands, so the first surplus
        // one exists.
        return Usage(operands.size() < 3 ? "missing operand: PARTNER PACKAGE[@VERSION] DEST"
                                         : "extra operand '" + operands[3] + "'");
    }
    options.partnerId = operands[0];
    options.destPath = operands[2];
    // An argument quoted as '' still counts as an operand, so the count above does not catch it.
    if (options.partnerId.empty()) return Usage("empty partner");
    if (options.destPath.empty()) return Usage("empty destination");
    const std::string error = ApplyPackage(operands[1], options);
    if (!error.empty()) return Usage(error);
    // Set last: until every check has passed, the result still carries its default, UsageError.
    result.action = Action::Get;
    return result;
}

// The adjacent literals join into one before the + applies; the exit statuses are appended from
// GetExitCode so that their numbers are kept in one place.
std::string GetCommandLine::HelpText() {
    return "Usage: pmx-get [OPTION]... PARTNER PACKAGE[@VERSION] DEST\n"
           "Download one version of a package (its current version when none is given) into the\n"
           "folder DEST, every chunk verified. Interrupted (Ctrl-C, SIGTERM), it keeps what it\n"
           "has: running the same command again resumes.\n"
           "\n"
           "      --manifest-host=HOST[:PORT]  where the package and node-list manifests are\n"
           "      --manifest-scheme=SCHEME     http (default) or https: how the manifest host is\n"
           "                                   reached; each node's scheme is in the node list\n"
           "      --ca-file=FILE               trust the CA certificates of the PEM file FILE\n"
           "                                   instead of the system's store; certificates and\n"
           "                                   host names are always verified\n"
           "      --geolocation-url=URL        where the country of this machine is asked\n"
           "      --analytics-url=URL          where analytics events are posted\n"
           "      --trusted-key=KEY            accept only packages whose release document is\n"
           "                                   signed by KEY (as `pmx-pack keygen` prints it);\n"
           "                                   repeatable; every chunk is then also checked\n"
           "                                   against its SHA-256\n"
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
