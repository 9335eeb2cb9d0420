// The platform-specific half of the platform helpers: standard folders and the system version.
#include <cstdlib>
#include <fstream>
#include <istream>

#include <pwd.h>
#include <sys/utsname.h>
#include <unistd.h>

#include "platform/Path.h"
#include "platform/PlatformVersion.h"
#include "platform/StandardFolders.h"

namespace pmx {
namespace {

std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

bool IsAbsolute(const std::string& path) { return !path.empty() && path.front() == '/'; }

// Prefers $HOME and falls back to the user database when it is unset or relative. An empty result
// means that no absolute home is known, and callers pass that emptiness on.
std::string HomeFolder() {
    std::string home = Environment("HOME");
    if (IsAbsolute(home)) return home;
    if (const passwd* entry = getpwuid(getuid()); entry && IsAbsolute(entry->pw_dir)) {
        return entry->pw_dir;
    }
    return {};
}

std::string UnderHome(const std::string& relative) {
    const std::string home = HomeFolder();
    // Without this test a missing home would yield a path relative to the current directory.
    return home.empty() ? std::string() : Path::Append(home, relative);
}

std::string Unquote(std::string value) {
    // The length test keeps a lone quote character from matching itself as both opening and
    // closing quote.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
        return value.substr(1, value.size() - 2);
    }
    return value;
}

// XDG_DESKTOP_DIR="$HOME/Desktop" as user-dirs.dirs writes it; only $HOME-relative or
// absolute values are valid there.
std::string DesktopFromUserDirs() {
    std::string config = Environment("XDG_CONFIG_HOME");
    // A relative value counts as unset, as it does for the other XDG variables read here.
    if (!IsAbsolute(config)) config = UnderHome(".config");
    if (config.empty()) return {};
    // When the file cannot be opened the loop below does not run, and the empty result makes
    // Desktop use its default.
    std::ifstream in(Path::Append(config, "user-dirs.dirs"));
    const std::string key = "XDG_DESKTOP_DIR=";
    for (std::string line; std::getline(in, line);) {
        // The key must start the line, so a commented-out entry does not match. The first match
        // decides the answer, even when its value turns out to be unusable.
        if (line.compare(0, key.size(), key) != 0) continue;
        std::string value = Unquote(line.substr(key.size()));
        // With a home of /home/u, "$HOME/Desktop" becomes "/home/u/Desktop"; 5 is the length of
        // "$HOME".
        if (value.compare(0, 5, "$HOME") == 0) {
            const std::string home = HomeFolder();
            if (home.empty()) return {};
            value = home + value.substr(5);
        }
        return IsAbsolute(value) ? value : std::string();
    }
    return {};
}

}  // namespace

std::string StandardFolders::ApplicationData(ResourceDomain domain) {
    if (domain == ResourceDomain::User) {
        const std::string dataHome = Environment("XDG_DATA_HOME");
        return IsAbsolute(dataHome) ? dataHome : UnderHome(".local/share");
    }
    const std::string dataDirs = Environment("XDG_DATA_DIRS");
    // Without a colon find returns npos and substr takes the whole value. "/opt/share:/usr/share"
    // gives "/opt/share".
    const std::string first = dataDirs.substr(0, dataDirs.find(':'));
    return IsAbsolute(first) ? first : std::string("/usr/local/share");
}

std::string StandardFolders::Desktop() {
    const std::string desktop = DesktopFromUserDirs();
    return desktop.empty() ? UnderHome("Desktop") : desktop;
}

std::string ParseOsReleaseVersion(std::istream& osRelease) {
    const std::string key = "VERSION_ID=";
    for (std::string line; std::getline(osRelease, line);) {
        if (line.compare(0, key.size(), key) == 0) return Unquote(line.substr(key.size()));
    }
    return {};
}

std::string GetPlatformVersion() {
    std::ifstream osRelease("/etc/os-release");
    std::string version = ParseOsReleaseVersion(osRelease);
    // A missing file and a file without VERSION_ID both end up here, and the kernel release takes
    // the version's place.
    if (version.empty()) {
        utsname name{};
        if (uname(&name) == 0) version = name.release;
    }
    return version.empty() ? std::string("OS X Unknown") : "OS X " + version;
}

// Initialization order across source files is not fixed, so another file's static initializer must
// not rely on this value.
const std::string GlobalCachedPlatformVersion = GetPlatformVersion();

}  // namespace pmx
