/*
 * Checks how a path is matched to its mount, how file system names become codes and how a volume
 * is recognised as USB. Mount lookup is fed a table held in a string together with a device
 * number, so it does not depend on the machine's mounts. The USB tests take the real device number
 * of the temporary folder but build a sysfs tree of their own inside it. SetUp prepares the place
 * for the device link, LinkDevice fills it, and only then is the volume asked.
 */
#include <filesystem>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include "file/Volume.h"
#include "file/posix/FilesystemImpl.h"
#include "file/posix/VolumeImpl.h"
#include "tests/file/FileTestSupport.h"

namespace pmx::file::posix {
namespace {

namespace fs = std::filesystem;
using test::Outcome;

// Names are matched exactly: upper case or a trailing space gives 0, the same as an unknown type.
TEST(VolumeTest, FilesystemTypeCodes) {
    const struct {
        const char* name;
        int code;
    } cases[] = {
        {"ntfs", 1}, {"ntfs3", 1},   {"msdos", 2}, {"vfat", 2}, {"exfat", 3}, {"hfs", 4},
        {"hpfs", 4}, {"hfsplus", 4}, {"NTFS", 0},  {"ext4", 0}, {"", 0},      {"ntfs ", 0},
    };
    const VolumeImpl volume("/");
    for (const auto& c : cases) EXPECT_EQ(volume.GetFilesystemType(c.name), c.code) << c.name;
    EXPECT_FALSE(volume.SupportsSparseFiles());
}

TEST(VolumeTest, MountOfAPathFromTheMountTable) {
    // In this table \040 is an escaped space. The vfat line for the stick has an extra field,
    // shared:5, before the dash, so the type has to be found from the dash and not by a fixed
    // column. The last line cannot be parsed and must not disturb the lookup.
    const std::string table =
        "27 1 254:0 / / rw,relatime - ext4 /dev/vda rw\n"
        "30 27 8:17 / /media/usb\\040stick rw shared:5 - vfat /dev/sdb1 rw\n"
        "31 27 0:45 / /media/usb\\040stick/bind rw - tmpfs tmpfs rw\n"
        "32 27 8:17 /sub /data rw - vfat /dev/sdb1 rw\n"
        "33 27 0:50 / /data rw - overlay overlay rw\n"
        "34 27 0:51 / /mnt/a rw - tmpfs tmpfs rw\n"
        "35 27 0:52 / /mnt/a rw - ramfs ramfs rw\n"
        "garbage line\n";
    // The path narrows the choice first, by whole components: "usb stickier" is not below "usb
    // stick" and falls back to "/". Among mounts on the same point the device decides, so /data/x
    // gives vfat for 8:17 and overlay for 0:50. A path that no mount contains comes back as its
    // own mount point with an empty type.
    const struct {
        const char* path;
        dev_t device;
        const char* mountPoint;
        const char* type;
    } cases[] = {
        {"/home/user", makedev(254, 0), "/", "ext4"},
        {"/media/usb stick/file", makedev(8, 17), "/media/usb stick", "vfat"},
        {"/media/usb stick/bind/x", makedev(0, 45), "/media/usb stick/bind", "tmpfs"},
        {"/media/usb stickier", makedev(254, 0), "/", "ext4"},
        {"/data/x", makedev(8, 17), "/data", "vfat"},     // the mount of the path's device
        {"/data/x", makedev(0, 50), "/data", "overlay"},  // stacked on the same point
        {"/mnt/a/x", makedev(9, 9), "/mnt/a", "ramfs"},   // no device match: the last one
        {"relative", makedev(254, 0), "relative", ""},
    };
    for (const auto& c : cases) {
        // Each case needs a fresh stream, since a lookup reads from it.
        std::istringstream in(table);
        const auto mount = VolumeImpl::FindMount(in, c.path, c.device);
        EXPECT_EQ(mount.mountPoint, c.mountPoint) << c.path;
        EXPECT_EQ(mount.typeName, c.type) << c.path;
    }
}

TEST(VolumeTest, VolumeOfARealFolder) {
    test::TempFolder temp;
    FilesystemImpl filesystem;
    // The added "/." makes the given path differ from its canonical form, against which the mount
    // point is compared below.
    const auto volume = filesystem.GetVolume(temp.Path() + "/.");
    const std::string canonical = fs::canonical(temp.Path()).string();
    // The mount point must be a leading part of the canonical path.
    EXPECT_EQ(canonical.compare(0, volume->GetMountPoint().size(), volume->GetMountPoint()), 0)
        << volume->GetMountPoint();
    EXPECT_FALSE(volume->GetFilesystemName().empty());
    EXPECT_EQ(Outcome([&] { filesystem.GetVolume(temp / "missing"); }), "NotFound");
}

// sysfs as the kernel lays it out, in a folder of our own: the device number of the volume
// links to the device's node in the tree of buses.
class UsbVolumeTest : public ::testing::Test {
protected:
    void SetUp() override {
        struct stat status {};
        ASSERT_EQ(stat(temp_.Path().c_str(), &status), 0);
        device_ = status.st_dev;
        // Major number 0 marks a file system without a block device, such as tmpfs or overlay;
        // skipping here also keeps the test body from running.
        if (major(device_) == 0) GTEST_SKIP() << "the temporary folder has no block device";
        // For device 8:17 this is sys/dev/block/8:17 below the temporary folder.
        link_ = temp_ / ("sys/dev/block/" + std::to_string(major(device_)) + ":" +
                         std::to_string(minor(device_)));
        // Only the parent is created: the link itself must not exist yet, or create_symlink would
        // fail.
        fs::create_directories(fs::path(link_).parent_path());
    }
    void LinkDevice(const std::string& node) {
        fs::create_directories(temp_ / node);
        fs::create_symlink(temp_ / node, link_);
    }
    // The second argument takes the place of the system's own sysfs root.
    VolumeImpl Volume() const { return VolumeImpl(temp_.Path(), temp_ / "sys"); }

    test::TempFolder temp_;
    dev_t device_{};
    std::string link_;
};

TEST_F(UsbVolumeTest, DeviceBelowAUsbBusIsUsb) {
    // The link leads to a partition deep below usb2, so the bus has to be found among the parents
    // of the node, not in its last component.
    LinkDevice(
        "sys/devices/pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/host6/target6:0:0/6:0:0:0/block/"
        "sdb/sdb1");
    EXPECT_TRUE(Volume().IsUsb());
}

TEST_F(UsbVolumeTest, DeviceOnAnotherBusIsNotUsb) {
    LinkDevice("sys/devices/pci0000:00/0000:00:02.0/virtio1/block/vda");
    EXPECT_FALSE(Volume().IsUsb());
}

// The path of dm-0 itself names no USB bus; the answer comes from the disk listed in its slaves
// folder, which links to a node below usb3.
TEST_F(UsbVolumeTest, MappedDeviceBuiltOnAUsbDiskIsUsb) {
    const std::string usb = "sys/devices/pci0000:00/0000:00:14.0/usb3/3-2/block/sdc";
    fs::create_directories(temp_ / usb);
    LinkDevice("sys/devices/virtual/block/dm-0");
    fs::create_directories(temp_ / "sys/devices/virtual/block/dm-0/slaves");
    fs::create_symlink(temp_ / usb, temp_ / "sys/devices/virtual/block/dm-0/slaves/sdc");
    EXPECT_TRUE(Volume().IsUsb());
}

// Without LinkDevice the device number leads nowhere, and that must be reported as an error rather
// than as "not USB".
TEST_F(UsbVolumeTest, UnknownDeviceCannotBeTold) {
    EXPECT_EQ(Outcome([&] { Volume().IsUsb(); }), "Inaccessible");
}

TEST(VolumeTest, VolumeWithoutABlockDeviceCannotBeTold) {
    struct stat status {};
    // The test needs a mount with major number 0 and is skipped where /dev/shm is absent or lies
    // on a block device.
    if (stat("/dev/shm", &status) != 0 || major(status.st_dev) != 0) {
        GTEST_SKIP() << "no memory file system at /dev/shm";
    }
    EXPECT_EQ(Outcome([] { VolumeImpl("/dev/shm").IsUsb(); }), "Inaccessible");
}

}  // namespace
}  // namespace pmx::file::posix
