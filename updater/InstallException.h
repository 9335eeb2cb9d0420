#pragma once

#include <stdexcept>
#include <string>

namespace pmx::updater {

// Why the download manager was not installed or not launched: one line for the log. Whatever
// the reason, the previous installation is left as it was and nothing is started.
class InstallException : public std::runtime_error {
public:
    explicit InstallException(const std::string& message);
};

}  // namespace pmx::updater
