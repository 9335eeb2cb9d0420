// pmx-get: download a package with the transfer engine (see --help).
#include <iostream>
#include <string>
#include <vector>

#include <unistd.h>

#include "tools/get/GetCommandLine.h"
#include "tools/get/GetExitCode.h"
#include "tools/get/GetSession.h"

// Parses the arguments without the program name and turns the resulting action into an exit code.
// Help and version text go to standard output and end in success, while a usage error goes to
// standard error. Only Get leaves the switch.
int main(int argc, char** argv) {
    using pmx::tools::GetCommandLine;
    using pmx::tools::GetExitCode;
    const auto result = GetCommandLine::Parse(std::vector<std::string>(argv + 1, argv + argc));
    switch (result.action) {
        case GetCommandLine::Action::Help:
            std::cout << GetCommandLine::HelpText();
            return GetExitCode::kSuccess;
        case GetCommandLine::Action::Version:
            std::cout << "pmx-get " << PMX_VERSION << '\n';
            return GetExitCode::kSuccess;
        case GetCommandLine::Action::UsageError:
            std::cerr << "pmx-get: " << result.error << "\n"
                      << "Try 'pmx-get --help' for more information.\n";
            return GetExitCode::kUsage;
        case GetCommandLine::Action::Get:
            break;
    }
    // Standard error is the stream tested for a terminal, so redirecting standard output alone
    // does not change the answer.
    return pmx::tools::GetSession::Run(result.options, std::cout, std::cerr,
                                       ::isatty(STDERR_FILENO) == 1);
}
