#pragma once

#include <string>
#include <vector>

#include "tools/pack/PackOptions.h"

namespace pmx::tools {

// The command line of pmx-pack. Parse never throws and never prints: it says what to do.
class PackCommandLine {
public:
    enum class Action { Pack, Help, Version, UsageError };

    struct Result {
        Action action = Action::UsageError;
        PackOptions options;
        // For UsageError: what is wrong, one line.
        std::string error;
    };

    // `args` without the program name.
    static Result Parse(const std::vector<std::string>& args);
    static std::string HelpText();
};

}  // namespace pmx::tools
