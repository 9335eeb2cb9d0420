#pragma once

#include <string>

#include "updater/archive/BundleArchiveRules.h"

namespace pmx::tools {

// A gzip-compressed tar archive of one application bundle, given to pmx-pack instead of a folder
// (the download manager package is such an archive). Read with libarchive before it is
// published, so that an archive the updater would refuse is never published: one top-level
// folder named "<Name>.app", whose entries keep the updater's BundleArchiveRules and caps; a
// refusal says what the updater would say. Stateless.
class BundleArchiveSource {
public:
    // True when `path` names an archive of this kind by its name (".tar.gz").
    static bool IsArchiveName(const std::string& path);
    // Reads the whole archive; the bundle's name, or PackException saying what is wrong.
    static std::string Check(const std::string& path,
                             const updater::BundleArchiveRules::Limits& limits = {});
};

}  // namespace pmx::tools
