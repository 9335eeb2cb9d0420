#include "updater/DownloadManagerInstaller.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <optional>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/trust/TrustException.h"
#include "engine/trust/TrustedKeys.h"
#include "file/posix/ScopedDescriptor.h"
#include "platform/ScopedPlist.h"
#include "platform/ScopedPlistDictionary.h"
#include "updater/BundleVersion.h"
#include "updater/InstallException.h"
#include "updater/signature/BundleListing.h"
#include "updater/signature/BundleSignature.h"

namespace pmx::updater {

using file::posix::ScopedDescriptor;

namespace {

namespace fs = std::filesystem;

constexpr char kArchiveSuffix[] = ".tar.gz";
constexpr char kInfoPlist[] = "Contents/Info.plist";

[[noreturn]] void Fail(const std::string& message) { throw InstallException(message); }

bool EndsWith(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// One path component that names something inside its folder.
bool IsPlainName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

// One name in an opened folder, reached from `folder` without following a link below it;
// `path` names it in messages.
struct Place {
    ScopedDescriptor folder;
    std::string name;
    std::string path;
    int openError = 0;  // why `folder` could not be opened
};

// What `relative` names below the folder at `folder`; `relative` is a plain name when `folder`
// is the caller's own.
Place Below(const std::string& folder, const std::string& relative) {
    const std::vector<std::string> parts = BundleListing::SafeParts(relative);
    Place place{ScopedDescriptor(), parts.empty() ? "" : parts.back(), folder + "/" + relative};
    const ScopedDescriptor root = ScopedDescriptor::OpenFolder(folder);
    if (root && !parts.empty()) {
        place.folder = root.FolderBelow(std::vector<std::string>(parts.begin(), parts.end() - 1));
    }
    if (!place.folder) place.openError = parts.empty() ? EINVAL : errno;
    return place;
}

// The place of `path` itself, in its parent folder.
Place At(const std::string& path) {
    const auto slash = path.rfind('/');
    return Below(path.substr(0, slash), path.substr(slash + 1));
}

bool IsRealFolder(const Place& place) {
    struct stat info {};
    return place.folder && place.folder.Status(place.name, info) && S_ISDIR(info.st_mode);
}

bool Exists(const Place& place) {
    struct stat info {};
    return place.folder && place.folder.Status(place.name, info);
}

// Moves `from` to `to` (renameat2 `flags`); false with errno set.
bool Move(const Place& from, const Place& to, unsigned flags = 0) {
    if (!from.folder || !to.folder) {
        errno = from.folder ? to.openError : from.openError;
        return false;
    }
    return from.folder.Rename(from.name, to.folder, to.name, flags);
}

void Rename(const Place& from, const Place& to) {
    if (!Move(from, to)) {
        Fail("cannot move " + BundleListing::Escape(from.path) + ": " + std::strerror(errno));
    }
}

constexpr char kStagingPrefix[] = ".install-";

// Removes what an install killed half-way left behind: its staging folders hold nothing the
// product needs (the bundle in place is always whole).
void RemoveStaleStaging(const std::string& product) {
    const ScopedDescriptor folder = ScopedDescriptor::OpenFolder(product);
    std::vector<std::string> names;
    if (!folder || !folder.Names(names)) return;
    for (const std::string& name : names) {
        struct stat info {};
        if (name.rfind(kStagingPrefix, 0) != 0 || !folder.Status(name, info) ||
            !S_ISDIR(info.st_mode)) {
            continue;
        }
        [[maybe_unused]] const bool removed = folder.RemoveTree(name);
    }
}

// A fresh folder in `parent` that is removed with everything in it unless released.
class StagingFolder {
public:
    explicit StagingFolder(const std::string& parent)
        : parent_(ScopedDescriptor::OpenFolder(parent)) {
        std::string pattern = parent + "/" + kStagingPrefix + "XXXXXX";
        if (!parent_ || !::mkdtemp(pattern.data())) {
            Fail("cannot create a staging folder: " + std::string(std::strerror(errno)));
        }
        path_ = pattern;
        name_ = path_.substr(parent.size() + 1);
    }
    ~StagingFolder() { [[maybe_unused]] const bool removed = parent_.RemoveTree(name_); }
    StagingFolder(const StagingFolder&) = delete;
    StagingFolder& operator=(const StagingFolder&) = delete;
    const std::string& Path() const { return path_; }

private:
    const ScopedDescriptor parent_;
    std::string path_;
    std::string name_;
};

// Where Swap left the bundle it replaced.
struct Swapped {
    // The replaced bundle; empty when there was none.
    std::string previous;
    // True when the two bundles were exchanged in one step.
    bool exchanged = false;
};

// Puts `fresh` where `installed` is; the old bundle (if any) ends up at `fresh`. One atomic
// exchange, so that a process killed half-way never leaves the product without a bundle; where
// the file system cannot exchange, two renames, the old bundle then set aside next to `fresh`.
// On failure everything stays where it was.
Swapped Swap(const Place& fresh, const Place& installed) {
    if (!Exists(installed)) {
        Rename(fresh, installed);
        return {};
    }
    if (Move(fresh, installed, RENAME_EXCHANGE)) return {fresh.path, true};
    if (errno != EINVAL && errno != ENOSYS) {
        Fail("cannot move the new bundle into place: " + std::string(std::strerror(errno)));
    }
    const Place aside{fresh.folder.FolderBelow({}), fresh.name + ".previous",
                      fresh.path + ".previous"};
    Rename(installed, aside);
    if (!Move(fresh, installed)) {
        const int error = errno;
        [[maybe_unused]] const bool restored = Move(aside, installed);
        Fail("cannot move the new bundle into place: " + std::string(std::strerror(error)));
    }
    return {aside.path, false};
}

// Undoes Swap, and the skin's move if it happened: the replaced bundle, skin and all, back in
// place, the new one back at `fresh`.
void PutBack(const Swapped& swapped, const Place& fresh, const Place& installed,
             const std::string& skinFolder) {
    if (!skinFolder.empty() && !swapped.previous.empty()) {
        const Place previousSkin = Below(swapped.previous, skinFolder);
        const Place installedSkin = Below(installed.path, skinFolder);
        if (!Exists(previousSkin) && IsRealFolder(installedSkin)) {
            Rename(installedSkin, previousSkin);
        }
    }
    if (swapped.exchanged) {
        if (!Move(fresh, installed, RENAME_EXCHANGE)) {
            Fail("cannot put the previous bundle back: " + std::string(std::strerror(errno)));
        }
        return;
    }
    Rename(installed, fresh);
    if (!swapped.previous.empty()) Rename(At(swapped.previous), installed);
}

// The new bundle's resources folder, made when missing: a real folder for the skin to move
// into, checked before the swap.
void PrepareResources(const std::string& bundlePath) {
    const ScopedDescriptor bundle = ScopedDescriptor::OpenFolder(bundlePath);
    const ScopedDescriptor contents = bundle.FolderBelow({"Contents"});
    if (contents && !contents.MakeFolder("Resources", 0755) && errno != ELOOP && errno != ENOTDIR) {
        Fail("cannot create the new bundle's Contents/Resources: " +
             std::string(std::strerror(errno)));
    }
    if (!contents || !contents.FolderBelow({"Resources"})) {
        Fail("the new bundle's Contents/Resources is not a folder: " +
             std::string(std::strerror(errno)));
    }
}

// The whole of the bundle's Info.plist, a regular file reached without following any link.
ScopedPlistDictionary ReadInfoPlist(const ScopedDescriptor& bundle) {
    // Non-blocking: a FIFO in its place must not hang the updater.
    const ScopedDescriptor file =
        bundle.OpenBelow({"Contents", "Info.plist"}, O_RDONLY | O_NONBLOCK);
    struct stat info {};
    if (!file || ::fstat(file.Get(), &info) != 0) {
        Fail("cannot open the bundle's Contents/Info.plist: " + std::string(std::strerror(errno)));
    }
    if (!S_ISREG(info.st_mode) || static_cast<uint64_t>(info.st_size) > ScopedPlist::kMaxFileSize) {
        Fail("the bundle's Contents/Info.plist is not a regular file of a sane size");
    }
    std::string bytes(static_cast<std::size_t>(info.st_size), '\0');
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t got = ::read(file.Get(), bytes.data() + done, bytes.size() - done);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) Fail("cannot read the bundle's Contents/Info.plist");
        done += static_cast<std::size_t>(got);
    }
    return ScopedPlistDictionary(ScopedPlist::FromMemory(bytes));
}

// The CFBundleVersion of the bundle at `bundlePath` as a version to order by; nothing when the
// bundle, its Info.plist or the version is missing or not dotted whole numbers.
std::optional<BundleVersion> ReadVersion(const std::string& bundlePath) {
    const ScopedDescriptor bundle = ScopedDescriptor::OpenFolder(bundlePath);
    if (!bundle) return std::nullopt;
    try {
        const ScopedPlistDictionary info = ReadInfoPlist(bundle);
        return info ? BundleVersion::Parse(info.GetString("CFBundleVersion", "")) : std::nullopt;
    } catch (const InstallException&) {
        return std::nullopt;
    }
}

// Refuses to put the bundle at `fresh` in place of an installed one of a newer version. Only
// two readable versions are compared: a bundle without one is still signed by the edition's
// key, and refusing it would leave a broken installation that no update could mend.
void CheckNotOlder(const std::string& fresh, const std::string& installed) {
    const std::optional<BundleVersion> freshVersion = ReadVersion(fresh);
    const std::optional<BundleVersion> installedVersion = ReadVersion(installed);
    if (freshVersion && installedVersion && freshVersion->Compare(*installedVersion) < 0) {
        Fail("the new bundle's version " + freshVersion->Text() +
             " is older than the installed bundle's version " + installedVersion->Text() +
             ": the installed bundle stays");
    }
}

// The keys of the edition's setting; none is a failure, as nothing could pass.
TrustedKeys SignerKeys(const std::string& setting) {
    TrustedKeys keys = TrustedKeys::Parse(setting);
    if (keys.Empty()) throw TrustException("no signer key is set");
    return keys;
}

}  // namespace

DownloadManagerInstaller::DownloadManagerInstaller(std::string productPath, std::string bundleName,
                                                   std::string signerPublicKey,
                                                   BundleArchive::Limits limits)
    : productPath_(std::move(productPath)),
      bundleName_(std::move(bundleName)),
      signerPublicKey_(std::move(signerPublicKey)),
      limits_(limits) {}

bool DownloadManagerInstaller::IsSafeRunPath(const std::string& runPath) {
    if (runPath.empty() || runPath.front() == '/') return false;
    for (const auto& part : fs::path(runPath)) {
        if (part == "..") return false;
    }
    return true;
}

InstalledBundle DownloadManagerInstaller::Install(const std::string& runPath,
                                                  const std::string& skinId) const {
    if (!IsPlainName(bundleName_)) Fail("the bundle name is not a plain file name");
    if (!skinId.empty() && !IsPlainName(skinId)) Fail("the skin id is not a plain folder name");
    const std::string exemptFolder = skinId.empty() ? "" : "Contents/Resources/" + skinId;
    // Resolved once, so that no link in the product folder's path can redirect a later step.
    char resolved[PATH_MAX];
    if (!::realpath(productPath_.c_str(), resolved)) {
        Fail("no product folder: " + std::string(std::strerror(errno)));
    }
    const std::string product = resolved;
    const std::string bundlePath = product + "/" + bundleName_;
    try {
        const std::string executable =
            EndsWith(runPath, kArchiveSuffix)
                ? InstallArchive(product, runPath, exemptFolder)
                : ResolveExecutable(
                      bundlePath, BundleSignature::Verify(bundlePath, SignerKeys(signerPublicKey_),
                                                          exemptFolder));
        return {bundlePath, bundlePath + "/" + executable};
    } catch (const TrustException& e) {
        Fail(std::string("signature check failed: ") + e.what());
    }
}

std::string DownloadManagerInstaller::InstallArchive(const std::string& product,
                                                     const std::string& runPath,
                                                     const std::string& exemptFolder) const {
    if (!IsSafeRunPath(runPath)) Fail("unsafe run path: " + BundleListing::Escape(runPath));
    const TrustedKeys keys = SignerKeys(signerPublicKey_);
    RemoveStaleStaging(product);
    const StagingFolder staging(product);
    const std::string fresh = staging.Path() + "/" + bundleName_;
    BundleArchive::Extract(product + "/" + runPath, staging.Path(), bundleName_, limits_);
    const BundleListing listing = BundleSignature::Verify(fresh, keys, exemptFolder);
    // The skin folder is the updater's to fill: nothing unchecked from the archive stays there.
    if (!exemptFolder.empty()) {
        PrepareResources(fresh);
        const Place skin = Below(fresh, exemptFolder);
        if (!skin.folder || !skin.folder.RemoveTree(skin.name)) {
            const int error = skin.folder ? errno : skin.openError;
            Fail("cannot clear the skin folder: " + std::string(std::strerror(error)));
        }
    }
    // Whatever can fail is checked in the staging copy, while the previous bundle is in place.
    const std::string executable = ResolveExecutable(fresh, listing);
    CheckNotOlder(fresh, product + "/" + bundleName_);
    const Place freshPlace = Below(staging.Path(), bundleName_);
    const Place installed = Below(product, bundleName_);
    const Swapped swapped = Swap(freshPlace, installed);
    try {
        MoveSkin(swapped.previous, installed.path, exemptFolder);
    } catch (const std::exception& failure) {
        try {
            PutBack(swapped, freshPlace, installed, exemptFolder);
        } catch (const InstallException& undo) {
            Fail(std::string(failure.what()) + "; " + undo.what());
        }
        throw;
    }
    return executable;
}

void DownloadManagerInstaller::MoveSkin(const std::string& previous, const std::string& installed,
                                        const std::string& skinFolder) const {
    if (previous.empty() || skinFolder.empty()) return;
    const Place from = Below(previous, skinFolder);
    if (IsRealFolder(from)) Rename(from, Below(installed, skinFolder));
}

std::string DownloadManagerInstaller::ResolveExecutable(const std::string& bundlePath,
                                                        const BundleListing& listing) {
    const BundleListing::Entry* plist = listing.Find(kInfoPlist);
    if (!plist || plist->kind == BundleListing::Kind::Link) {
        Fail("the bundle's Info.plist is not a signed file");
    }
    const ScopedDescriptor bundle = ScopedDescriptor::OpenFolder(bundlePath);
    if (!bundle) {
        Fail("cannot open the bundle " + BundleListing::Escape(bundlePath) + ": " +
             std::strerror(errno));
    }
    const ScopedPlistDictionary info = ReadInfoPlist(bundle);
    if (!info) Fail("the bundle's Info.plist is unreadable");
    const std::string name = info.GetString("CFBundleExecutable", "");
    if (!IsPlainName(name)) Fail("CFBundleExecutable is not a plain file name");
    const std::string relative = "Contents/MacOS/" + name;
    const BundleListing::Entry* entry = listing.Find(relative);
    if (!entry || entry->kind != BundleListing::Kind::Executable) {
        Fail("the executable is not a signed executable file: " + BundleListing::Escape(relative));
    }
    const ScopedDescriptor macos = bundle.FolderBelow({"Contents", "MacOS"});
    struct stat status {};
    if (!macos || !macos.Status(name, status) || !S_ISREG(status.st_mode) ||
        (status.st_mode & S_IXUSR) == 0) {
        Fail("the executable is missing or not executable: " + BundleListing::Escape(relative));
    }
    return relative;
}

}  // namespace pmx::updater
