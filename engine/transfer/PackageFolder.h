#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace pmx {

namespace file {
class Filesystem;
}  // namespace file
class PackageManifest;

// A package's files against one folder on disk: how much room they already take there, copying
// the missing ones in, and whether the folder holds all of the package or nothing else. Works on
// what it was given only, so a transfer asks it after releasing its lock and a long directory
// walk holds up none of the transfer's operations.
//
// Thread-safety: a plain value; the file system is shared and thread-safe.
class PackageFolder {
public:
    // A no, with what made it one.
    struct Answer {
        bool yes = true;
        std::string failure;
        // A file of the wrong size, and the size it has.
        bool hasActualSize = false;
        uint64_t actualSize = 0;
    };

    PackageFolder(file::Filesystem& filesystem, std::shared_ptr<const PackageManifest> package,
                  std::string folder);

    // Free bytes on the folder's volume, 0 when that cannot be determined.
    uint64_t AvailableSpace() const;
    // Bytes the package's files already occupy in the folder: the blocks allocated to each,
    // never more than its length, so sparse leftovers of an interrupted transfer count only
    // what they really hold.
    uint64_t AllocatedSpace() const;
    // Copies every package file that is present below `source` and missing here, never over
    // anything that exists (a link included). False when a copy failed; that file is not left
    // behind half-written.
    bool CopyMissingFrom(const std::string& source) const;
    // Whether every package file is here as a file (of the package's size, with
    // `confirmSize`).
    Answer HoldsPackage(bool confirmSize) const;
    // Whether everything here is a package file: no other file, link or empty folder (hidden
    // entries skipped with `ignoreHidden`).
    Answer HoldsOnlyPackage(bool ignoreHidden) const;

private:
    static Answer No(std::string failure);
    // A no for an exception escaping a check.
    static Answer FromCurrentException();

    file::Filesystem& filesystem_;
    const std::shared_ptr<const PackageManifest> package_;
    const std::string folder_;
};

}  // namespace pmx
