#include "updater/DownloadManagerInstaller.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <utility>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include "file/posix/ScopedDescriptor.h"
#include "platform/ScopedPlist.h"
#include "platform/ScopedPlistDictionary.h"
#include "updater/InstallException.h"
#include "updater/signature/BundleListing.h"
#include "updater/signature/BundleSignature.h"
#include "updater/signature/SignatureException.h"
#include "updater/signature/SignerKey.h"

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

bool IsRealFolder(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool Exists(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

void Rename(const std::string& from, const std::string& to) {
    if (::rename(from.c_str(), to.c_str()) != 0) {
        Fail("cannot move " + BundleListing::Escape(from) + ": " + std::strerror(errno));
    }
}

constexpr char kStagingPrefix[] = ".install-";

// Removes what an install killed half-way left behind: its staging folders hold nothing the
// product needs (the bundle in place is always whole).
void RemoveStaleStaging(const std::string& product) {
    std::error_code error;
    for (fs::directory_iterator it(product, error), end; !error && it != end; it.increment(error)) {
        const std::string path = it->path().string();
        if (it->path().filename().string().rfind(kStagingPrefix, 0) != 0 || !IsRealFolder(path)) {
            continue;
        }
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
}

// A fresh folder in `parent` that is removed with everything in it unless released.
class StagingFolder {
public:
    explicit StagingFolder(const std::string& parent) {
        std::string pattern = parent + "/" + kStagingPrefix + "XXXXXX";
        if (!::mkdtemp(pattern.data())) {
            Fail("cannot create a staging folder: " + std::string(std::strerror(errno)));
        }
        path_ = pattern;
    }
    ~StagingFolder() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    StagingFolder(const StagingFolder&) = delete;
    StagingFolder& operator=(const StagingFolder&) = delete;
    const std::string& Path() const { return path_; }

private:
    std::string path_;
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
Swapped Swap(const std::string& fresh, const std::string& installed) {
    if (!Exists(installed)) {
        Rename(fresh, installed);
        return {};
    }
    if (::renameat2(AT_FDCWD, fresh.c_str(), AT_FDCWD, installed.c_str(), RENAME_EXCHANGE) == 0) {
        return {fresh, true};
    }
    if (errno != EINVAL && errno != ENOSYS) {
        Fail("cannot move the new bundle into place: " + std::string(std::strerror(errno)));
    }
    const std::string aside = fresh + ".previous";
    Rename(installed, aside);
    if (::rename(fresh.c_str(), installed.c_str()) != 0) {
        const int error = errno;
        ::rename(aside.c_str(), installed.c_str());
        Fail("cannot move the new bundle into place: " + std::string(std::strerror(error)));
    }
    return {aside, false};
}

// Undoes Swap, and the skin's move if it happened: the replaced bundle, skin and all, back in
// place, the new one back at `fresh`.
void PutBack(const Swapped& swapped, const std::string& fresh, const std::string& installed,
             const std::string& skinFolder) {
    if (!skinFolder.empty() && !swapped.previous.empty() &&
        !Exists(swapped.previous + "/" + skinFolder) &&
        IsRealFolder(installed + "/" + skinFolder)) {
        Rename(installed + "/" + skinFolder, swapped.previous + "/" + skinFolder);
    }
    if (swapped.exchanged) {
        if (::renameat2(AT_FDCWD, fresh.c_str(), AT_FDCWD, installed.c_str(), RENAME_EXCHANGE) !=
            0) {
            Fail("cannot put the previous bundle back: " + std::string(std::strerror(errno)));
        }
        return;
    }
    Rename(installed, fresh);
    if (!swapped.previous.empty()) Rename(swapped.previous, installed);
}

// The new bundle's resources folder, made when missing: a real folder for the skin to move
// into, checked before the swap.
void PrepareResources(const std::string& bundlePath) {
    const ScopedDescriptor bundle = ScopedDescriptor::OpenFolder(bundlePath);
    const ScopedDescriptor contents = bundle.FolderBelow({"Contents"});
    if (contents && ::mkdirat(contents.Get(), "Resources", 0755) != 0 && errno != EEXIST) {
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
                      bundlePath,
                      BundleSignature::Verify(
                          bundlePath, SignerKey::FromPublicText(signerPublicKey_), exemptFolder));
        return {bundlePath, bundlePath + "/" + executable};
    } catch (const SignatureException& e) {
        Fail(std::string("signature check failed: ") + e.what());
    }
}

std::string DownloadManagerInstaller::InstallArchive(const std::string& product,
                                                     const std::string& runPath,
                                                     const std::string& exemptFolder) const {
    if (!IsSafeRunPath(runPath)) Fail("unsafe run path: " + BundleListing::Escape(runPath));
    const SignerKey key = SignerKey::FromPublicText(signerPublicKey_);
    RemoveStaleStaging(product);
    const StagingFolder staging(product);
    const std::string fresh = staging.Path() + "/" + bundleName_;
    const std::string installed = product + "/" + bundleName_;
    BundleArchive::Extract(product + "/" + runPath, staging.Path(), bundleName_, limits_);
    const BundleListing listing = BundleSignature::Verify(fresh, key, exemptFolder);
    // The skin folder is the updater's to fill: nothing unchecked from the archive stays there.
    if (!exemptFolder.empty()) {
        PrepareResources(fresh);
        std::error_code error;
        fs::remove_all(fresh + "/" + exemptFolder, error);
        if (error) Fail("cannot clear the skin folder: " + error.message());
    }
    // Whatever can fail is checked in the staging copy, while the previous bundle is in place.
    const std::string executable = ResolveExecutable(fresh, listing);
    const Swapped swapped = Swap(fresh, installed);
    try {
        MoveSkin(swapped.previous, installed, exemptFolder);
    } catch (const std::exception& failure) {
        try {
            PutBack(swapped, fresh, installed, exemptFolder);
        } catch (const InstallException& undo) {
            Fail(std::string(failure.what()) + "; " + undo.what());
        }
        throw;
    }
    return executable;
}

void DownloadManagerInstaller::MoveSkin(const std::string& previous, const std::string& installed,
                                        const std::string& skinFolder) const {
    if (previous.empty() || skinFolder.empty() || !IsRealFolder(previous + "/" + skinFolder)) {
        return;
    }
    Rename(previous + "/" + skinFolder, installed + "/" + skinFolder);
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
    if (!macos || ::fstatat(macos.Get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(status.st_mode) || (status.st_mode & S_IXUSR) == 0) {
        Fail("the executable is missing or not executable: " + BundleListing::Escape(relative));
    }
    return relative;
}

}  // namespace pmx::updater
