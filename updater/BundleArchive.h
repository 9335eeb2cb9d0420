#pragma once

#include <cstdint>
#include <string>

namespace pmx::updater {

// Unpacks a gzip-compressed tar archive that must hold exactly one application bundle, into a
// folder made for it, refusing anything that could reach outside that folder or exhaust the
// disk. An entry is refused, and the whole archive with it, when its path is absolute, holds
// "..", or does not lie inside the expected bundle; when it is a device, FIFO or socket; when it
// is a hard link to anything but a regular file already unpacked from this archive; when it is a
// symbolic link whose target leaves the bundle (BundleListing::LinkStaysInside); or when it
// would be written through a link or over an earlier entry. Set-id bits and write permission
// for group and others are dropped; every mode is set exactly, whatever the process umask,
// which is never changed (other threads create files under it). Failures are
// InstallException; the folder may then hold a partial bundle, which the caller removes.
// Stateless; safe to call from several threads at once for different folders.
class BundleArchive {
public:
    struct Limits {
        // The caps of a download manager archive: far above any real product, far below a disk.
        static constexpr uint64_t kDefaultMaxBytes = uint64_t{2} << 30;  // 2 GiB unpacked
        static constexpr uint64_t kDefaultMaxEntries = 100000;
        uint64_t maxBytes = kDefaultMaxBytes;
        uint64_t maxEntries = kDefaultMaxEntries;
    };

    // Unpacks `archivePath` (a regular file, not a link) into `folder`, which must exist, be
    // empty and be reached through no symbolic link. `bundleName` is the one top-level entry
    // the archive may hold ("Meridot Update.app"); leading "./" parts are ignored.
    static void Extract(const std::string& archivePath, const std::string& folder,
                        const std::string& bundleName, const Limits& limits);
};

}  // namespace pmx::updater
