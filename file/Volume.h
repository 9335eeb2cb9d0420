#pragma once

#include <string>
#include <utility>

namespace pmx::file {

// A mounted volume, as seen from a path on it. Made per query; holds no system resources and
// is immutable, so it may be shared across threads.
class Volume {
public:
    explicit Volume(std::string mountPoint) : mountPoint_(std::move(mountPoint)) {}
    virtual ~Volume() = default;

    const std::string& GetMountPoint() const { return mountPoint_; }

    // The file system type name as the platform reports it ("ext4", "vfat", ...).
    virtual std::string GetFilesystemName() const = 0;
    // 1 NTFS, 2 FAT, 3 exFAT, 4 HFS; 0 for anything else. Exact, case-sensitive names.
    virtual int GetFilesystemType(const std::string& name) const;
    // Whether the volume is attached over USB; InaccessibleException when that cannot be told.
    virtual bool IsUsb() const = 0;
    virtual bool SupportsSparseFiles() const = 0;

private:
    const std::string mountPoint_;
};

}  // namespace pmx::file
