/*
 * Finds the mount that holds a path and tells whether its block device sits on a USB bus.
 * Construction goes through Describe, which takes the device number from stat and lets FindMount
 * pick the matching line of the mount table; the results are then stored as constants. IsUsb later
 * starts from that device number alone, resolves its sysfs link and walks the device path,
 * descending into underlying devices where there are some. It reads sysfs anew on every call.
 */
#include "file/posix/VolumeImpl.h"

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <utility>
#include <vector>

#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>

#include "file/InaccessibleException.h"
#include "file/posix/Error.h"

namespace pmx::file::posix {

namespace fs = std::filesystem;

namespace {

// The kernel writes space, tab, newline and backslash in mount points as \ooo.
std::string Unescape(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // All four characters must be present: \040 gives 0*64 + 4*8 + 0 = 32, a space. A
        // backslash without three digits after it is kept as it is.
        if (text[i] == '\\' && i + 3 < text.size() &&
            std::isdigit(static_cast<unsigned char>(text[i + 1])) &&
            std::isdigit(static_cast<unsigned char>(text[i + 2])) &&
            std::isdigit(static_cast<unsigned char>(text[i + 3]))) {
            out += static_cast<char>((text[i + 1] - '0') * 64 + (text[i + 2] - '0') * 8 +
                                     (text[i + 3] - '0'));
            i += 3;
        } else {
            out += text[i];
        }
    }
    return out;
}

bool IsUnder(const std::string& path, const std::string& mountPoint) {
    // The root needs its own case: in "/home" the character after the prefix "/" is "h", so the
    // test below would fail.
    if (mountPoint == "/") return !path.empty() && path.front() == '/';
    // The prefix must end at a component boundary: /mnt/a holds /mnt/a and /mnt/a/b but not
    // /mnt/ab.
    return path.compare(0, mountPoint.size(), mountPoint) == 0 &&
           (path.size() == mountPoint.size() || path[mountPoint.size()] == '/');
}

bool IsUsbBusNode(const std::string& component) {
    // At least one digit must follow, so "usb1" matches while "usb" and "usbcore" do not.
    if (component.size() <= 3 || component.compare(0, 3, "usb") != 0) return false;
    for (std::size_t i = 3; i < component.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(component[i]))) return false;
    }
    return true;
}

// Whether the resolved sysfs device path, or a device it is built on (device mapper, RAID),
// runs through a USB bus node.
bool RunsThroughUsb(const fs::path& device, int depth) {
    for (const auto& component : device) {
        if (IsUsbBusNode(component.string())) return true;
    }
    std::error_code error;
    // Levels 0 to 3 look at their slaves and level 4 checks only its own path, which bounds the
    // recursion.
    if (depth >= 4 || !fs::is_directory(device / "slaves", error)) return false;
    for (const auto& slave : fs::directory_iterator(device / "slaves", error)) {
        // The entries are links; only the resolved path shows the bus nodes the device hangs from.
        const fs::path resolved = fs::canonical(slave.path(), error);
        if (!error && RunsThroughUsb(resolved, depth + 1)) return true;
    }
    return false;
}

}  // namespace

VolumeImpl::Mount VolumeImpl::FindMount(std::istream& mountInfo, const std::string& path,
                                        dev_t device) {
    Mount best{path, ""};
    bool bestOnDevice = false;
    std::size_t bestLength = 0;
    bool found = false;
    for (std::string line; std::getline(mountInfo, line);) {
        // id parent major:minor root mount-point options [optional...] - type source options
        std::istringstream fields(line);
        std::vector<std::string> field;
        for (std::string word; fields >> word;) field.push_back(word);
        // The number of optional fields varies, so the "-" is searched for after the six fixed
        // ones, and the type is the field behind it.
        std::size_t separator = 6;
        while (separator < field.size() && field[separator] != "-") ++separator;
        if (field.size() < 5 || separator + 1 >= field.size()) continue;
        const std::string mountPoint = Unescape(field[4]);
        if (!IsUnder(path, mountPoint)) continue;
        unsigned major = 0;
        unsigned minor = 0;
        const bool onDevice = std::sscanf(field[2].c_str(), "%u:%u", &major, &minor) == 2 &&
                              makedev(major, minor) == device;
        // A mount on the right device beats a longer mount point on another one. With the device
        // test equal, length decides, and >= lets a later line replace an equal one, since a later
        // mount on the same point covers the earlier.
        const bool better = !found || (onDevice && !bestOnDevice) ||
                            (onDevice == bestOnDevice && mountPoint.size() >= bestLength);
        if (!better) continue;
        best = {mountPoint, Unescape(field[separator + 1])};
        bestOnDevice = onDevice;
        bestLength = mountPoint.size();
        found = true;
    }
    return best;
}

VolumeImpl::Description VolumeImpl::Describe(const std::string& path) {
    struct statfs volume {};
    if (statfs(path.c_str(), &volume) != 0) Error::ThrowLastError();
    struct stat status {};
    if (stat(path.c_str(), &status) != 0) Error::ThrowLastError();
    std::ifstream mountInfo("/proc/self/mountinfo");
    return {FindMount(mountInfo, path, status.st_dev), status.st_dev};
}

VolumeImpl::VolumeImpl(const std::string& path, const std::string& sysfsRoot)
    : VolumeImpl(Describe(path), sysfsRoot) {}

VolumeImpl::VolumeImpl(Description description, std::string sysfsRoot)
    : Volume(std::move(description.mount.mountPoint)),
      typeName_(std::move(description.mount.typeName)),
      device_(description.device),
      sysfsRoot_(std::move(sysfsRoot)) {}

bool VolumeImpl::IsUsb() const {
    // Volumes without a block device of their own (tmpfs, overlays, network) cannot be told.
    if (major(device_) == 0) throw InaccessibleException();
    const fs::path link = fs::path(sysfsRoot_) / "dev" / "block" /
                          (std::to_string(major(device_)) + ":" + std::to_string(minor(device_)));
    std::error_code error;
    const fs::path device = fs::canonical(link, error);
    if (error) throw InaccessibleException();
    return RunsThroughUsb(device, 0);
}

}  // namespace pmx::file::posix
