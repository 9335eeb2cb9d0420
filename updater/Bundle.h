#pragma once

#include <string>
#include <utility>

#include "platform/ScopedPlistDictionary.h"

namespace pmx {
namespace updater {

// An application bundle, the folder layout <Name>.app/Contents/{Info.plist,MacOS/,Resources/},
// named by its Contents folder. A plain value; reading its property list touches the disk.
class Bundle {
public:
    // No bundle: no information dictionary and no resources folder.
    Bundle() = default;
    explicit Bundle(std::string contentsPath) : contentsPath_(std::move(contentsPath)) {}

    // The bundle of the running program (FromExecutable of /proc/self/exe).
    static Bundle Running();
    // The bundle an executable belongs to: two levels up, when the executable sits in a folder
    // named "MacOS"; no bundle otherwise.
    static Bundle FromExecutable(const std::string& executablePath);

    bool Exists() const { return !contentsPath_.empty(); }
    const std::string& ContentsPath() const { return contentsPath_; }
    // Empty when there is no bundle.
    std::string InfoPlistPath() const;
    std::string ResourcesPath() const;
    // Null when there is no bundle or its Info.plist is missing, unreadable or not a dictionary.
    ScopedPlistDictionary InfoDictionary() const;

private:
    std::string contentsPath_;
};

}  // namespace updater
}  // namespace pmx
