#pragma once

#include <istream>
#include <string>

#include <sys/types.h>

#include "file/Volume.h"

namespace pmx::file::posix {

// The volume that holds a path, described from the mount table and sysfs. Immutable.
class VolumeImpl : public Volume {
public:
    struct Mount {
        std::string mountPoint;
        std::string typeName;
    };

    // `path` is the canonical path the volume was asked for. The POSIX error mapping when it
    // cannot be examined. `sysfsRoot` is where sysfs is mounted (tests give a fake tree).
    explicit VolumeImpl(const std::string& path, const std::string& sysfsRoot = "/sys");

    std::string GetFilesystemName() const override { return typeName_; }
    // Whether the block device behind the volume hangs off a USB bus, as sysfs shows it;
    // InaccessibleException when there is no block device to ask about.
    bool IsUsb() const override;
    bool SupportsSparseFiles() const override { return false; }

    dev_t GetDevice() const { return device_; }

    // The mount (in /proc/self/mountinfo format) that holds the absolute `path`: the longest
    // mount point above it, preferring mounts of `device` and, among equals, the last one.
    // The path itself with no type name when nothing matches.
    static Mount FindMount(std::istream& mountInfo, const std::string& path, dev_t device);

private:
    struct Description {
        Mount mount;
        dev_t device;
    };
    static Description Describe(const std::string& path);
    VolumeImpl(Description description, std::string sysfsRoot);

    const std::string typeName_;
    const dev_t device_;
    const std::string sysfsRoot_;
};

}  // namespace pmx::file::posix
