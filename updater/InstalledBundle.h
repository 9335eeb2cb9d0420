#pragma once

#include <string>

namespace pmx::updater {

// The product application as installed and checked: its bundle folder and the one executable
// that may be started from it (a regular executable file listed in the bundle's signature).
struct InstalledBundle {
    std::string bundlePath;
    std::string executablePath;
};

}  // namespace pmx::updater
