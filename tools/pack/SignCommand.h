#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace pmx::tools {

// The subcommands of pmx-pack that make bundle signatures:
//   keygen KEYFILE                 a new Ed25519 key pair; the private key goes to KEYFILE
//                                  (never replaced, owner-only), the public key text to `out`
//   sign-bundle --key KEYFILE APP  signs the application bundle APP in place
// Returns the exit status: 0 done, 1 failed, 2 usage error. Stateless.
class SignCommand {
public:
    // True when `args` (without the program name) start with one of the subcommands.
    static bool Handles(const std::vector<std::string>& args);
    static int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
    static std::string HelpText();
};

}  // namespace pmx::tools
