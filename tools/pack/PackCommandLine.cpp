#include "tools/pack/PackCommandLine.h"

#include <cctype>
#include <optional>
#include <utility>

#include "engine/manifest/ManifestFields.h"

namespace pmx::tools {
namespace {

using Result = PackCommandLine::Result;

Result Usage(const std::string& error) {
    Result result;
    result.action = PackCommandLine::Action::UsageError;
    result.error = error;
    return result;
}

// "4096", "64K", "4M", "1G" (binary multiples).
std::optional<uint64_t> ParseSize(std::string text) {
    uint64_t multiplier = 1;
    if (!text.empty()) {
        switch (std::toupper(static_cast<unsigned char>(text.back()))) {
            case 'K':
                multiplier = uint64_t{1} << 10;
                break;
            case 'M':
                multiplier = uint64_t{1} << 20;
                break;
            case 'G':
                multiplier = uint64_t{1} << 30;
                break;
            default:
                break;
        }
        if (multiplier != 1) text.pop_back();
    }
    const auto value = ManifestFields::ParseUnsigned(text);
    if (!value || *value > UINT64_MAX / multiplier) return std::nullopt;
    return *value * multiplier;
}

// "HOST" or "HOST=WEIGHT".
std::optional<PackNode> ParseNode(const std::string& text) {
    PackNode node;
    const auto equals = text.rfind('=');
    node.host = text.substr(0, equals);
    if (equals != std::string::npos) {
        const auto weight = ManifestFields::ParseUnsigned(text.substr(equals + 1));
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
        if (!std::isalpha(static_cast<unsigned char>(c))) return std::nullopt;
        code += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return code;
}

std::optional<std::vector<std::string>> ParseCountries(const std::string& text) {
    std::vector<std::string> codes;
    std::size_t begin = 0;
    while (begin <= text.size()) {
        const auto comma = std::min(text.find(',', begin), text.size());
        const auto code = ParseCountry(text.substr(begin, comma - begin));
        if (!code) return std::nullopt;
        codes.push_back(*code);
        begin = comma + 1;
    }
    return codes;
}

// Applies one option (one that TakesValue) with its value; an error text, or empty.
std::string ApplyOption(const std::string& name, const std::string& value, PackOptions& options) {
    if (name == "--partner") {
        options.partnerId = value;
    } else if (name == "--package") {
        options.packageId = value;
    } else if (name == "--version-id") {
        options.versionId = value;
    } else if (name == "--name") {
        options.name = value;
    } else if (name == "--run") {
        options.runPath = value;
    } else if (name == "--node-path") {
        options.nodePath = value;
    } else if (name == "--chunk-size") {
        const auto size = ParseSize(value);
        if (!size || *size == 0) return "invalid chunk size '" + value + "'";
        options.chunkSize = *size;
    } else if (name == "--node") {
        const auto node = ParseNode(value);
        if (!node) return "invalid node '" + value + "' (expected HOST or HOST=WEIGHT)";
        options.nodes.push_back(*node);
    } else if (name == "--allow-countries" || name == "--block-countries") {
        const auto codes = ParseCountries(value);
        if (!codes) return "invalid country list '" + value + "' (expected codes like US,DE)";
        const std::string policy = name == "--allow-countries" ? "Whitelist" : "Blacklist";
        if (options.policy != "None" && options.policy != policy) {
            return "--allow-countries and --block-countries exclude each other";
        }
        options.policy = policy;
        options.countryCodes.insert(options.countryCodes.end(), codes->begin(), codes->end());
    } else if (name == "--geo-country") {
        const auto code = ParseCountry(value);
        if (!code) return "invalid country code '" + value + "'";
        options.geolocationCountry = *code;
    }
    return {};
}

bool TakesNoValue(const std::string& name) {
    return name == "--help" || name == "-h" || name == "--version" || name == "--skip-symlinks";
}

bool TakesValue(const std::string& name) {
    for (const char* known :
         {"--partner", "--package", "--version-id", "--name", "--run", "--node-path",
          "--chunk-size", "--node", "--allow-countries", "--block-countries", "--geo-country"}) {
        if (name == known) return true;
    }
    return false;
}

}  // namespace

Result PackCommandLine::Parse(const std::vector<std::string>& args) {
    Result result;
    std::vector<std::string> operands;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--") {
            operands.insert(operands.end(), args.begin() + static_cast<long>(i) + 1, args.end());
            break;
        }
        if (arg.size() < 2 || arg[0] != '-') {
            operands.push_back(arg);
            continue;
        }
        const auto equals = arg.find('=');
        const std::string name = arg.substr(0, equals);
        if (TakesNoValue(name)) {
            if (equals != std::string::npos) return Usage("option '" + name + "' takes no value");
            if (name == "--help" || name == "-h") result.action = Action::Help;
            if (name == "--version") result.action = Action::Version;
            if (name == "--skip-symlinks") result.options.skipSymlinks = true;
            if (result.action != Action::UsageError) return result;
            continue;
        }
        if (!TakesValue(name)) return Usage("unrecognized option '" + name + "'");
        std::string value;
        if (equals != std::string::npos) {
            value = arg.substr(equals + 1);
        } else if (i + 1 < args.size()) {
            value = args[++i];
        } else {
            return Usage("option '" + name + "' needs a value");
        }
        const std::string error = ApplyOption(name, value, result.options);
        if (!error.empty()) return Usage(error);
    }
    if (operands.size() != 2) return Usage("expected a SOURCE folder and an OUTPUT folder");
    result.options.source = operands[0];
    result.options.output = operands[1];
    const PackOptions& o = result.options;
    const std::pair<bool, const char*> required[] = {{o.partnerId.empty(), "--partner"},
                                                     {o.packageId.empty(), "--package"},
                                                     {o.versionId.empty(), "--version-id"},
                                                     {o.nodes.empty(), "--node"}};
    for (const auto& [missing, name] : required) {
        if (missing) return Usage(std::string("missing required option '") + name + "'");
    }
    result.action = Action::Pack;
    return result;
}

std::string PackCommandLine::HelpText() {
    return R"(Usage: pmx-pack [OPTION]... SOURCE OUTPUT
  or:  pmx-pack keygen KEYFILE
  or:  pmx-pack sign-bundle --key KEYFILE APP
Publish the folder SOURCE as one version of a package: write into OUTPUT the static
files that the transfer engine downloads, ready for any HTTP server that honours
byte ranges.

  OUTPUT/manifests/PACKAGE/VERSION.xml   the package manifest of this version
  OUTPUT/manifests/PACKAGE/current.xml   the same, as the package's current version
  OUTPUT/nodes/PARTNER.xml               the node list
  OUTPUT/geo-location                    a geolocation answer (JSON)
  OUTPUT/NODEPATH/PARTNER/PACKAGE/VERSION/...  the files, as the nodes serve them

Required:
      --partner ID           partner id
      --package ID           package id
      --version-id ID        version id of this package version
      --node HOST[=WEIGHT]   a download node (HOST may carry a port), weight 1 by
                             default; repeat for several nodes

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
