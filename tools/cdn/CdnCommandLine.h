#pragma once

#include <string>
#include <vector>

#include "tools/cdn/CdnOptions.h"

namespace pmx::tools {

// The command line of pmx-cdn. Parse never throws and never prints: it says what to do.
class CdnCommandLine {
public:
    enum class Action { Serve, Help, Version, UsageError };

    struct Result {
        Action action = Action::UsageError;
        CdnOptions options;
        // For UsageError: what is wrong, one line.
        std::string error;
    };

    // `args` without the program name.
    static Result Parse(const std::vector<std::string>& args);
    static std::string HelpText();
};

}  // namespace pmx::tools
