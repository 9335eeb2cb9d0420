#include "file/Volume.h"

namespace pmx::file {

int Volume::GetFilesystemType(const std::string& name) const {
    // The second name of each pair is how Linux reports the same file system.
    if (name == "ntfs" || name == "ntfs3") return 1;
    if (name == "msdos" || name == "vfat") return 2;
    if (name == "exfat") return 3;
    if (name == "hfs" || name == "hpfs" || name == "hfsplus") return 4;
    return 0;
}

}  // namespace pmx::file
