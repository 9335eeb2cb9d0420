#pragma once

#include <string>

#include "updater/archive/BundleArchiveRules.h"

namespace pmx::updater {

// Unpacks a gzip-compressed tar archive that must hold exactly one application bundle, into a
// folder made for it, refusing anything that could reach outside that folder or exhaust the
// disk. An entry is refused, and the whole archive with it, when BundleArchiveRules refuse it
// (a path outside the bundle, a device, a link leaving it, a name given twice, the caps...), when
// it would be written through a link, or when a link or folder carries data. Set-id bits and write
// permission for group and others are dropped; every mode is set exactly, whatever the process
// umask, which is never changed (other threads create files under it). Failures are
// InstallException; the folder may then hold a partial bundle, which the caller removes.
// Stateless; safe to call from several threads at once for different folders.
class BundleArchive {
public:
    using Limits = BundleArchiveRules::Limits;

    // Unpacks `archivePath` (a regular file, not a link) into `folder`, which must exist, be
    // empty and be reached through no symbolic link. `bundleName` is the one top-level entry
    // the archive may hold ("Meridot Update.app"); leading "./" parts are ignored.
    static void Extract(const std::string& archivePath, const std::string& folder,
                        const std::string& bundleName, const Limits& limits);
};

}  // namespace pmx::updater
