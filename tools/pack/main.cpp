// pmx-pack: publish a folder as one version of a package (see --help).
#include <cstdint>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "tools/pack/PackCommandLine.h"
#include "tools/pack/PackException.h"
#include "tools/pack/Packer.h"
#include "tools/pack/SignCommand.h"

// Chooses between signing, the informational actions and packing, and turns the outcome into the
// exit status: 0 for success, 1 for a failed run, 2 for a usage error.
int main(int argc, char** argv) {
    using pmx::tools::PackCommandLine;
    using pmx::tools::SignCommand;
    const std::vector<std::string> args(argv + 1, argv + argc);
    // Tested first, so these subcommands never reach the pack parser.
    if (SignCommand::Handles(args)) return SignCommand::Run(args, std::cout, std::cerr);
    const auto result = PackCommandLine::Parse(args);
    switch (result.action) {
        case PackCommandLine::Action::Help:
            std::cout << PackCommandLine::HelpText() << SignCommand::HelpText();
            return 0;
        case PackCommandLine::Action::Version:
            std::cout << "pmx-pack " << PMX_VERSION << '\n';
            return 0;
        case PackCommandLine::Action::UsageError:
            std::cerr << "pmx-pack: " << result.error << "\n"
                      << "Try 'pmx-pack --help' for more information.\n";
            return 2;
        case PackCommandLine::Action::Pack:
            break;
    }
    // Warnings are collected during the run and printed after it, also when packing failed, and
    // then ahead of the error.
    std::ostringstream warnings;
    int status = 1;
    std::string error;
    uint64_t bytes = 0;
    std::size_t count = 0;
    try {
        // The returned vector lives until the loop ends. The totals are used only if Pack did not
        // throw.
        for (const auto& file : pmx::tools::Packer::Pack(result.options, warnings)) {
            bytes += file.size;
            ++count;
        }
        status = 0;
    } catch (const std::exception& e) {
        error = e.what();
    }
    std::istringstream lines(warnings.str());
    // Splits the collected text so that each warning gets its own prefix.
    for (std::string line; std::getline(lines, line);) {
        std::cerr << "pmx-pack: warning: " << line << '\n';
    }
    // Still 1 unless the whole run finished, so the summary below is printed only for a published
    // version.
    if (status != 0) {
        std::cerr << "pmx-pack: error: " << error << '\n';
        return status;
    }
    std::cout << "packed " << count << (count == 1 ? " file (" : " files (") << bytes
              << " bytes) as " << result.options.packageId << " " << result.options.versionId
              << " into " << result.options.output << '\n';
    return 0;
}
