#pragma once

#include <string>
#include <vector>

#include "platform/ScopedPlist.h"

namespace pmx {
namespace updater {

// Edits a bundle's Info.plist: string and string-array values at the top level, written back as
// XML. Keeps every key it is not told to change. Not thread-safe.
class InfoPlistEditor {
public:
    // Starts from the dictionary in `path` (XML or binary), or from an empty one when there is
    // no file. Throws std::runtime_error when a file is there but is not a dictionary.
    explicit InfoPlistEditor(std::string path);

    void SetString(const std::string& key, const std::string& value);
    void SetStrings(const std::string& key, const std::vector<std::string>& values);
    void Remove(const std::string& key);
    // Writes the dictionary to the path, as XML, through a file beside it renamed into place.
    // Throws std::runtime_error when it cannot.
    void Save() const;

private:
    const std::string path_;
    ScopedPlist dictionary_;
};

}  // namespace updater
}  // namespace pmx
