#pragma once

#include <string>
#include <vector>

#include "updater/UpdaterParams.h"

namespace pmx::updater {

// The command line that hands the updater's settings to the launched product application, in
// the fixed order -host, -id, -package, -name, -folder, -locale, -version, -skin, -log, each
// option present only when it has something to say. Arguments() is what the application is
// started with; Text() is the same line as one shell-quoted text, for the log only (it is never
// given to a shell). A plain value.
class DownloadManagerCommandLine {
public:
    DownloadManagerCommandLine(const UpdaterParams& params, const std::string& languageId,
                               const std::string& skinRunPath);

    // " -package 'id' -name 'Meridot Update' ...": every part begins with a space.
    std::string Text() const;
    // {"-package", "id", "-name", "Meridot Update", ...}, the values exactly as they are.
    std::vector<std::string> Arguments() const;

private:
    struct Part {
        std::string option;
        std::string value;
        // The log mask is a number and stands unquoted.
        bool quoted = true;
    };

    std::vector<Part> parts_;
};

}  // namespace pmx::updater
