/*
 * Carries out the two signing subcommands of the program. Run strips the subcommand's name and
 * hands the remaining arguments to Keygen or SignBundle, which check them before touching a key.
 * Results go to `out` and complaints to `err`, and exceptions from the key and signature classes
 * are turned into an exit status here.
 */
#include "tools/pack/SignCommand.h"

#include <exception>
#include <ostream>

#include "engine/trust/SignerKey.h"
#include "tools/common/OptionParser.h"
#include "updater/signature/BundleSignature.h"

namespace pmx::tools {
namespace {

using updater::BundleSignature;

constexpr char kKeygen[] = "keygen";
constexpr char kSignBundle[] = "sign-bundle";

// The returned status lets a caller report and leave in one statement.
int Usage(std::ostream& err, const std::string& error) {
    err << "pmx-pack: " << error << "\nTry 'pmx-pack --help' for more information.\n";
    return 2;
}

int Keygen(const std::vector<std::string>& operands, std::ostream& out, std::ostream& err) {
    if (operands.size() != 1) return Usage(err, "keygen expects one KEYFILE");
    const SignerKey key = SignerKey::Generate();
    // Stored before the public key is printed: if writing throws, no public key appears whose
    // private half was lost.
    key.WritePrivate(operands[0]);
    out << key.PublicText() << '\n';
    return 0;
}

int SignBundle(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    std::string keyFile;
    OptionParser parser;
    parser.AddText("--key", keyFile);
    const OptionParser::Outcome parsed = parser.Parse(args);
    if (!parsed.error.empty()) return Usage(err, parsed.error);
    const std::vector<std::string>& operands = parsed.operands;
    // Parse fills keyFile, so a missing --key and an empty value are treated alike.
    if (keyFile.empty()) return Usage(err, "sign-bundle needs --key KEYFILE");
    if (operands.size() != 1) return Usage(err, "sign-bundle expects one application bundle");
    const SignerKey key = SignerKey::ReadPrivate(keyFile);
    const auto listing = BundleSignature::Sign(operands[0], key);
    const auto count = listing.GetEntries().size();
    out << "signed " << count << (count == 1 ? " entry" : " entries") << " of " << operands[0]
        << " with public key " << key.PublicText() << '\n';
    return 0;
}

}  // namespace

// The empty test must come first, as args[0] needs an element.
bool SignCommand::Handles(const std::vector<std::string>& args) {
    return !args.empty() && (args[0] == kKeygen || args[0] == kSignBundle);
}

int SignCommand::Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    if (!Handles(args)) return Usage(err, "expected keygen or sign-bundle");
    // Handles has made sure there is a first argument, so begin() + 1 is valid; `rest` may be
    // empty.
    const std::vector<std::string> rest(args.begin() + 1, args.end());
    try {
        return args[0] == kKeygen ? Keygen(rest, out, err) : SignBundle(rest, out, err);
    } catch (const std::exception& e) {
        err << "pmx-pack: error: " << e.what() << '\n';
        return 1;
    }
}

std::string SignCommand::HelpText() {
    // The raw text starts with a line break, which sets it off from the pack help that main prints
    // before it.
    return R"(
Bundle signatures (checked by the updater before it starts a product):
  pmx-pack keygen KEYFILE
      Make a signing key pair: the private key goes to KEYFILE (created readable by
      you only, never replaced); the public key is printed, as the updater's setting
      com.corvanetech.pmx.SignerPublicKey takes it.
  pmx-pack sign-bundle --key KEYFILE APP
      Sign the application bundle APP (a folder with Contents/) in place: every file
      and link is listed with its SHA-256 in Contents/_CodeSignature/CodeResources,
      signed into CodeResources.sig. Links that leave the bundle are refused.
)";
}

}  // namespace pmx::tools
