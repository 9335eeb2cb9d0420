#pragma once

#include <iosfwd>
#include <vector>

#include "tools/pack/PackOptions.h"
#include "tools/pack/PackedFile.h"

namespace pmx::tools {

// Publishes one version of a package: checks the options and the whole source folder first,
// then copies the files into the node layout under a temporary name while computing one CRC-32
// per chunk, moves the version into place, and writes the version's manifest, the package's
// current manifest, the partner's node list and the geolocation answer. An existing version is
// never overwritten; a failed run leaves no part of the new version behind.
//
// Symbolic links are refused (or skipped with a warning, as the options say) and never followed,
// so nothing outside the source folder is read. Failures are PackException with a one-line
// message. Not thread-safe for one output folder.
class Packer {
public:
    // Returns the packed files in manifest order; warnings go to `warnings`, one per line.
    static std::vector<PackedFile> Pack(PackOptions options, std::ostream& warnings);

    // "/" in front and at the end, as the engine normalises a node path.
    static std::string NormalizeNodePath(const std::string& path);
};

}  // namespace pmx::tools
