#pragma once

#include <string>

namespace pmx::tools {

// A gzip-compressed tar archive of one application bundle, given to pmx-pack instead of a folder
// (the download manager package is such an archive). Read with libarchive before it is
// published, so that an archive the updater would refuse is never published: exactly one
// top-level folder named "<Name>.app", and only folders, files, links that stay inside it and
// hard links to its own files; no absolute path and no "..". Stateless.
class BundleArchiveSource {
public:
    // True when `path` names an archive of this kind by its name (".tar.gz").
    static bool IsArchiveName(const std::string& path);
    // Reads the whole archive; the bundle's name, or PackException saying what is wrong.
    static std::string Check(const std::string& path);
};

}  // namespace pmx::tools
