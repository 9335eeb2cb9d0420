/*
 * Gives 0 without files; the addition itself does not check for overflow.
 */
#include "engine/manifest/PackageManifest.h"

namespace pmx {

uint64_t PackageManifest::TotalFileSize() const {
    uint64_t total = 0;
    for (const auto& file : Files()) total += file->FileSize();
    return total;
}

}  // namespace pmx
