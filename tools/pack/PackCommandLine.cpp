/*
 * Turns the arguments of pmx-pack into a Result that holds either filled options or one line
 * saying what is wrong. Declare and DeclareSigning register handlers that write straight into the
 * options while the parser runs. Each value handler returns an empty string to accept its value
 * and an error text to reject it. Rules that span several options wait until all arguments are
 * read, because the options may come in any order; the set of policies and the Signing flags carry
 * what those checks need.
 */
#include "tools/pack/PackCommandLine.h"

#include <cctype>
#include <chrono>
#include <cstdint>
#include <optional>
#include <set>
#include <utility>

#include "engine/manifest/ManifestFields.h"
#include "engine/trust/UtcTime.h"
#include "http/UrlScheme.h"
#include "tools/common/OptionParser.h"

namespace pmx::tools {
namespace {

using Result = PackCommandLine::Result;

// Starts from a fresh Result, so options filled in before the error was found do not reach the
// caller.
Result Usage(const std::string& error) {
    Result result;
    result.action = PackCommandLine::Action::UsageError;
    result.error = error;
    return result;
}

// "[SCHEME://]HOST[=WEIGHT]", SCHEME http (the default) or https.
std::optional<PackNode> ParseNode(const std::string& text) {
    PackNode node;
    std::string rest = text;
    const auto separator = text.find("://");
    // Without "://" the scheme keeps the default of PackNode and the whole text is the host part.
    if (separator != std::string::npos) {
        node.scheme = text.substr(0, separator);
        if (!http::UrlScheme::IsSupported(node.scheme)) return std::nullopt;
        rest = text.substr(separator + 3);
    }
    const auto equals = rest.rfind('=');
    node.host = rest.substr(0, equals);
    if (equals != std::string::npos) {
        const auto weight = ManifestFields::ParseUnsigned(rest.substr(equals + 1));
        if (!weight) return std::nullopt;
        node.weight = *weight;
    }
    if (node.host.empty()) return std::nullopt;
    return node;
}

// Two letters, stored upper-case: the geolocation service answers in upper case and the country
// decision compares exactly.
std::optional<std::string> ParseCountry(const std::string& text) {
    if (text.size() != 2) return std::nullopt;
    std::string code;
    for (const char c : text) {
        // The cast matters: passing a negative char to isalpha or toupper is undefined behaviour.
        if (!std::isalpha(static_cast<unsigned char>(c))) return std::nullopt;
        code += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return code;
}

// Splits at commas and fails as a whole when one piece is not a country code. For "US,DE" the
// first piece ends at 2, the second starts at 3 and ends at 5, and begin becomes 6, which ends the
// loop.
std::optional<std::vector<std::string>> ParseCountries(const std::string& text) {
    std::vector<std::string> codes;
    std::size_t begin = 0;
    // The comparison is <= so that an empty piece at the end is still looked at: "US," leaves
    // begin at 3, equal to the size, and is rejected, as is an empty text.
    while (begin <= text.size()) {
        const auto comma = std::min(text.find(',', begin), text.size());
        const auto code = ParseCountry(text.substr(begin, comma - begin));
        if (!code) return std::nullopt;
        codes.push_back(*code);
        begin = comma + 1;
    }
    return codes;
}

std::string AddNode(const std::string& value, PackOptions& options) {
    const auto node = ParseNode(value);
    if (!node) return "expected [http://|https://]HOST[=WEIGHT]";
    // Each use of the option appends, so repeated nodes keep their command line order.
    options.nodes.push_back(*node);
    return {};
}

// The two lists exclude each other; which was given is checked once all options are read.
OptionParser::ValueHandler AddCountries(const std::string& policy, PackOptions& options,
                                        std::set<std::string>& policies) {
    // The policy is captured by value because the handler outlives this call's argument. The
    // options and the set are captured by reference and must live until the parser has run.
    return [policy, &options, &policies](const std::string& value) -> std::string {
        const auto codes = ParseCountries(value);
        if (!codes) return "expected two-letter country codes like US,DE";
        // A set ignores repeats, so giving the same option twice is allowed and joins the codes;
        // its size exceeds 1 only when both lists were used.
        policies.insert(policy);
        options.policy = policy;
        options.countryCodes.insert(options.countryCodes.end(), codes->begin(), codes->end());
        return {};
    };
}

std::string StoreGeoCountry(const std::string& value, PackOptions& options) {
    const auto code = ParseCountry(value);
    if (!code) return "expected a two-letter country code";
    options.geolocationCountry = *code;
    return {};
}

// What the signing options said, checked together once all are read.
struct Signing {
    // Presence is recorded apart from the values, since a value in the options does not tell
    // whether it was given or is a default.
    bool releaseNumberGiven = false;
    bool expiresGiven = false;
};

// 720 hours, applied by CheckSigning. The help text states it as 30d, so the two must change
// together.
constexpr auto kDefaultLifetime = std::chrono::hours(24 * 30);
// A century: far beyond any sensible release, far within the clock's range.
constexpr uint64_t kMaxLifetimeHours = 100 * 366 * 24;

// "2027-01-31", "2027-01-31T12:00:00Z", or a lifetime from now: "30d", "12h".
std::string StoreExpiry(const std::string& value, PackOptions& options) {
    const auto now = std::chrono::system_clock::now();
    const char unit = value.empty() ? '\0' : value.back();
    // The last character picks the form: a date ends in a digit and a full time in 'Z', so neither
    // is mistaken for a lifetime.
    if (unit == 'd' || unit == 'h') {
        const auto count = OptionParser::ParseUnsigned(value.substr(0, value.size() - 1),
                                                       {1, kMaxLifetimeHours, false});
        // Zero stands for a count that did not parse. The count is limited to 878400 before it is
        // multiplied, so even with 24 hours a day the product stays near 21 million and cannot
        // overflow.
        const uint64_t hours = count ? *count * (unit == 'd' ? 24 : 1) : 0;
        // The limit is applied again after the conversion to hours: "36600d" is exactly 878400
        // hours and passes, "36601d" is 878424 and falls through to the error below.
        if (hours > 0 && hours <= kMaxLifetimeHours) {
            options.expires = now + std::chrono::hours(hours);
            return {};
        }
    } else if (const auto time = UtcTime::Parse(value)) {
        // An absolute time equal to now is refused too, as the release would be expired from the
        // start.
        if (*time <= now) return "expected a time in the future";
        options.expires = *time;
        return {};
    }
    return "expected a UTC date (2027-01-31), date and time (2027-01-31T12:00:00Z) or a "
           "lifetime like 30d or 12h";
}

// The handlers keep references to both the options and the flags, so both must outlive the
// parser's run. They only record; whether the options fit together is left to CheckSigning.
void DeclareSigning(OptionParser& parser, PackOptions& options, Signing& signing) {
    parser.AddText("--signing-key", options.signingKeyFile);
    parser.AddUnsigned("--release-number", {}, [&options, &signing](uint64_t number) {
        options.releaseNumber = number;
        signing.releaseNumberGiven = true;
    });
    parser.AddValue("--expires", [&options, &signing](const std::string& value) {
        signing.expiresGiven = true;
        return StoreExpiry(value, options);
    });
}

// Returns an empty string when the signing options fit together. An empty key file path means no
// signing, and then the other two options are errors instead of being ignored. With a key, the
// release number has no default and must be given.
std::string CheckSigning(const Signing& signing, PackOptions& options) {
    if (options.signingKeyFile.empty()) {
        if (signing.releaseNumberGiven || signing.expiresGiven) {
            return "options '--release-number' and '--expires' need '--signing-key'";
        }
        return {};
    }
    if (!signing.releaseNumberGiven) {
        return "option '--signing-key' needs '--release-number'";
    }
    // Only a signed release without an explicit expiry gets the default, counted from the moment
    // of this check.
    if (!signing.expiresGiven)
        options.expires = std::chrono::system_clock::now() + kDefaultLifetime;
    return {};
}

// Binds each option to its field in options, by reference or through a handler, so options must
// stay in place until parsing ends. Required options are not marked here; Parse tests for empty
// fields afterwards, which means a new required option needs an entry there as well.
void Declare(OptionParser& parser, PackOptions& options, std::set<std::string>& policies) {
    parser.AddFinal("--help");
    parser.AddAlias("-h", "--help");
    parser.AddFinal("--version");
    parser.AddFlag("--skip-symlinks", [&options] { options.skipSymlinks = true; });
    parser.AddText("--partner", options.partnerId);
    parser.AddText("--package", options.packageId);
    parser.AddText("--version-id", options.versionId);
    parser.AddText("--name", options.name);
    parser.AddText("--run", options.runPath);
    parser.AddText("--node-path", options.nodePath);
    parser.AddUnsigned("--chunk-size", {1, UINT64_MAX, true},
                       [&options](uint64_t size) { options.chunkSize = size; });
    parser.AddValue("--node",
                    [&options](const std::string& value) { return AddNode(value, options); });
    parser.AddValue("--allow-countries", AddCountries("Whitelist", options, policies));
    parser.AddValue("--block-countries", AddCountries("Blacklist", options, policies));
    parser.AddValue("--geo-country", [&options](const std::string& value) {
        return StoreGeoCountry(value, options);
    });
}

}  // namespace

// The checks run in a fixed order and the first failure is the one reported: parser errors, the
// two country lists, signing, the operands, then missing options.
Result PackCommandLine::Parse(const std::vector<std::string>& args) {
    Result result;
    std::set<std::string> policies;
    Signing signing;
    OptionParser parser;
    // The handlers write into result.options itself, so result must not be moved or replaced
    // before parser.Parse returns.
    Declare(parser, result.options, policies);
    DeclareSigning(parser, result.options, signing);
    const OptionParser::Outcome parsed = parser.Parse(args);
    if (!parsed.error.empty()) return Usage(parsed.error);
    // Handled before the remaining checks, so that "--help" works without operands or required
    // options.
    if (!parsed.finalOption.empty()) {
        // Only two final options are declared, so whatever is not "--help" is taken as the
        // version; a third one would need its own case.
        result.action = parsed.finalOption == "--help" ? Action::Help : Action::Version;
        return result;
    }
    if (policies.size() > 1) {
        return Usage("options '--allow-countries' and '--block-countries' exclude each other");
    }
    const std::string signingError = CheckSigning(signing, result.options);
    if (!signingError.empty()) return Usage(signingError);
    // The test is for exactly two, so a surplus operand is an error as well, and the two indexes
    // below are valid.
    if (parsed.operands.size() != 2) return Usage("expected a SOURCE folder and an OUTPUT folder");
    result.options.source = parsed.operands[0];
    result.options.output = parsed.operands[1];
    const PackOptions& o = result.options;
    // A field that is still empty counts as missing, so an option given with an empty value is
    // reported the same way. The order of this table decides which name is shown when several are
    // missing.
    const std::pair<bool, const char*> required[] = {{o.partnerId.empty(), "--partner"},
                                                     {o.packageId.empty(), "--package"},
                                                     {o.versionId.empty(), "--version-id"},
                                                     {o.nodes.empty(), "--node"}};
    for (const auto& [missing, name] : required) {
        if (missing) return Usage(std::string("missing required option '") + name + "'");
    }
    // Set last: until here the action keeps its default, UsageError.
    result.action = Action::Pack;
    return result;
}

// The defaults and limits named in this text are plain words, not taken from the code, so a
// changed option or default must be changed here too.
std::string PackCommandLine::HelpText() {
    return R"(Usage: pmx-pack [OPTION]... SOURCE OUTPUT
  or:  pmx-pack keygen KEYFILE
  or:  pmx-pack sign-bundle --key KEYFILE APP
Publish the folder SOURCE as one version of a package: write into OUTPUT the static
files that the transfer engine downloads, ready for any HTTP server that honours
byte ranges.

  OUTPUT/manifests/PACKAGE/VERSION.xml   the package manifest of this version
  OUTPUT/manifests/PACKAGE/current.xml   the same, as the package's current version
  OUTPUT/manifests/PACKAGE/VERSION.release, current.release
                                         with --signing-key: the signed release
  OUTPUT/nodes/PARTNER.xml               the node list
  OUTPUT/geo-location                    a geolocation answer (JSON)
  OUTPUT/NODEPATH/PARTNER/PACKAGE/VERSION/...  the files, as the nodes serve them

Required:
      --partner ID           partner id
      --package ID           package id
      --version-id ID        version id of this package version
      --node [https://]HOST[=WEIGHT]
                             a download node (HOST may carry a port), weight 1 by
                             default; repeat for several nodes; with https:// the
                             engine fetches its chunks over TLS

Options:
      --name TEXT            display name of the package (default: the package id)
      --run PATH             the file to run, relative to SOURCE
      --chunk-size SIZE      bytes per checksummed chunk; K, M and G suffixes
                             (default: 1M)
      --node-path PATH       where the nodes serve packages (default: /packages/)
      --allow-countries LIST only these countries may download (e.g. US,DE)
      --block-countries LIST these countries may not download
      --geo-country CODE     country of the written geolocation answer (default: US)
      --skip-symlinks        skip symbolic links with a warning (default: refuse them)
      --signing-key KEYFILE  sign the release with the key of 'pmx-pack keygen KEYFILE':
                             also write VERSION.release and current.release beside
                             the manifests
      --release-number N     the release's number, never lower than an earlier
                             release's (required with --signing-key)
      --expires WHEN         when the signed release stops being valid: a UTC date
                             (2027-01-31), date and time (2027-01-31T12:00:00Z) or a
                             lifetime from now (30d, 12h; default: 30d)
  -h, --help                 display this help and exit
      --version              output version information and exit

SOURCE may also be an application bundle archived as NAME.tar.gz (one top-level
folder <Name>.app): it is checked and published as the package's one file, which
is then the run path unless --run says otherwise.

Every file below SOURCE is packed; empty folders are not. Names must be valid UTF-8
without control characters. An existing version in OUTPUT is never overwritten.

Exit status: 0 on success, 1 if packing failed, 2 on a usage error.
)";
}

}  // namespace pmx::tools
