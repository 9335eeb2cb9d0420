/*
 * Finds a bundle's Contents folder from its executable's path and derives the other paths from it
 * by joining names, without checking that they exist.
 */
#include "updater/Bundle.h"

#include <boost/filesystem.hpp>

#include "platform/Path.h"

namespace pmx {
namespace updater {

Bundle Bundle::Running() {
    boost::system::error_code error;
    const auto executable = boost::filesystem::read_symlink("/proc/self/exe", error);
    // An unreadable link gives no bundle instead of an exception.
    return error ? Bundle() : FromExecutable(executable.string());
}

Bundle Bundle::FromExecutable(const std::string& executablePath) {
    // "/opt/A.app/Contents/MacOS/A" gives "/opt/A.app/Contents"; a bare "MacOS/A" has no folder
    // above "MacOS" and gives no bundle.
    const boost::filesystem::path macos = boost::filesystem::path(executablePath).parent_path();
    if (macos.filename() != "MacOS" || !macos.has_parent_path()) return Bundle();
    return Bundle(macos.parent_path().string());
}

std::string Bundle::InfoPlistPath() const {
    return Exists() ? Path::Append(contentsPath_, "Info.plist") : std::string();
}

std::string Bundle::ResourcesPath() const {
    return Exists() ? Path::Append(contentsPath_, "Resources") : std::string();
}

ScopedPlistDictionary Bundle::InfoDictionary() const {
    return Exists() ? ScopedPlistDictionary::FromFile(InfoPlistPath()) : ScopedPlistDictionary();
}

}  // namespace updater
}  // namespace pmx
