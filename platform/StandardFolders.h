#pragma once

#include <string>

namespace pmx {

enum class ResourceDomain { User, Local };

// The platform's standard folders (XDG base directories on Linux). Each answer is an absolute
// UTF-8 path, or empty when none can be found. Reads the environment; safe from any thread as
// long as nobody changes the environment meanwhile.
class StandardFolders {
public:
    // User: $XDG_DATA_HOME, else ~/.local/share. Local: the first entry of $XDG_DATA_DIRS,
    // else /usr/local/share.
    static std::string ApplicationData(ResourceDomain domain);
    // XDG_DESKTOP_DIR from the user's user-dirs.dirs, else ~/Desktop.
    static std::string Desktop();
};

}  // namespace pmx
