#pragma once

#include <optional>
#include <string>
#include <vector>

namespace pmx {

// The files the last completed download of a package left in each destination folder, one list
// per folder in `folder` (named after the folder's digest), so that the next version's download
// can remove what that version no longer lists. Each list is replaced atomically; a list that
// cannot be read is as good as none. Safe from any thread; one transfer at a time fills a
// destination, so two writers of one list never meet.
class InstalledFiles {
public:
    struct List {
        std::string partnerId;
        std::string packageId;
        std::string versionId;
        // Relative to the destination, as the package manifest names them.
        std::vector<std::string> files;
    };

    explicit InstalledFiles(std::string folder);

    // The list kept for the destination folder `destination` (its resolved absolute path);
    // none when there is none or it cannot be read.
    std::optional<List> Read(const std::string& destination) const;
    // Creates the folder if needed and replaces the list of `destination`. Throws
    // std::runtime_error naming the file when it cannot be written.
    void Write(const std::string& destination, const List& list) const;

private:
    std::string ListPath(const std::string& destination) const;

    const std::string folder_;
};

}  // namespace pmx
