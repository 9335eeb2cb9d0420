#pragma once

#include <map>
#include <memory>
#include <string>

#include "platform/Mutex.h"
#include "platform/ThreadSafety.h"

namespace pmx {

namespace file {
class Filesystem;
}  // namespace file

// One transfer at a time per destination folder: in this process (a table of the folders
// claimed) and across processes (an advisory lock on a file named after the folder, kept in a
// folder of the engine's own, so the destination holds nothing but the package's files).
// Folders are compared in their normal form, so one folder spelled two ways is one folder.
// Lock files stay behind after use (one small file per folder ever claimed): deleting one could
// let two holders lock two different files of one name.
//
// Thread-safe. Claims may outlive this object; each releases its folder when its last copy
// goes.
class DestinationClaims {
public:
    class Claim;

    // `lockFolder` is created when a first claim needs it; `filesystem` must outlive this.
    DestinationClaims(std::string lockFolder, file::Filesystem& filesystem);
    ~DestinationClaims();
    DestinationClaims(const DestinationClaims&) = delete;
    DestinationClaims& operator=(const DestinationClaims&) = delete;

    // A claim on the absolute folder `destPath`; null while another claim, of this process or
    // another, holds that folder. Throws (naming the lock file or folder and the reason) when
    // the lock cannot be asked for.
    std::shared_ptr<const Claim> Take(const std::string& destPath);

    // The absolute form every claim compares: no ".", "..", repeated or trailing separators,
    // and links resolved as far as the folder exists.
    static std::string Normalize(const std::string& destPath);

private:
    std::string LockPath(const std::string& normalized) const;

    const std::string lockFolder_;
    file::Filesystem& filesystem_;
    Mutex mutex_;
    // Entries of released claims are dropped as they are met.
    std::map<std::string, std::weak_ptr<const Claim>> claims_ PMX_GUARDED_BY(mutex_);
};

}  // namespace pmx
