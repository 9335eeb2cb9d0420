#pragma once

#include <string>
#include <vector>

#include "tools/get/GetOptions.h"

namespace pmx::tools {

// The command line of pmx-get. Parse never throws and never prints: it says what to do.
class GetCommandLine {
public:
    enum class Action { Get, Help, Version, UsageError };

    struct Result {
        Action action = Action::UsageError;
        GetOptions options;
        // Why the command line is unusable (UsageError only).
        std::string error;
    };

    static Result Parse(const std::vector<std::string>& args);
    static std::string HelpText();
};

}  // namespace pmx::tools
