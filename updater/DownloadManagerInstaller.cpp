#include "updater/DownloadManagerInstaller.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <utility>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include "platform/ScopedPlistDictionary.h"
#include "updater/InstallException.h"
#include "updater/signature/BundleListing.h"
#include "updater/signature/BundleSignature.h"
#include "updater/signature/SignatureException.h"
#include "updater/signature/SignerKey.h"

namespace pmx::updater {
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

// Puts `fresh` where `installed` is; the old bundle (if any) ends up at `fresh`. One atomic
// exchange, so that a process killed half-way never leaves the product without a bundle; where
// the file system cannot exchange, two renames. On failure everything stays where it was.
void Swap(const std::string& fresh, const std::string& installed) {
    if (!Exists(installed)) {
        Rename(fresh, installed);
        return;
    }
    if (::renameat2(AT_FDCWD, fresh.c_str(), AT_FDCWD, installed.c_str(), RENAME_EXCHANGE) == 0) {
        return;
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
    Rename(aside, fresh);
}

// Moves the skin folder from the replaced bundle into the new one.
void MoveSkin(const std::string& previous, const std::string& installed,
              const std::string& exemptFolder) {
    if (exemptFolder.empty() || !IsRealFolder(previous + "/" + exemptFolder)) return;
    const std::string resources = fs::path(installed + "/" + exemptFolder).parent_path().string();
    if (!Exists(resources)) {
        std::error_code error;
        fs::create_directories(resources, error);
    }
    if (!IsRealFolder(resources)) Fail("the bundle has no resources folder for the skin");
    Rename(previous + "/" + exemptFolder, installed + "/" + exemptFolder);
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
    try {
        const BundleListing listing =
            EndsWith(runPath, kArchiveSuffix)
                ? InstallArchive(product, runPath, exemptFolder)
                : BundleSignature::Verify(product + "/" + bundleName_,
                                          SignerKey::FromPublicText(signerPublicKey_),
                                          exemptFolder);
        const std::string bundlePath = product + "/" + bundleName_;
        return {bundlePath, ResolveExecutable(bundlePath, listing)};
    } catch (const SignatureException& e) {
        Fail(std::string("signature check failed: ") + e.what());
    }
}

BundleListing DownloadManagerInstaller::InstallArchive(const std::string& product,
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
        std::error_code error;
        fs::remove_all(fresh + "/" + exemptFolder, error);
        if (error) Fail("cannot clear the skin folder: " + error.message());
    }
    Swap(fresh, installed);
    MoveSkin(fresh, installed, exemptFolder);
    return listing;
}

std::string DownloadManagerInstaller::ResolveExecutable(const std::string& bundlePath,
                                                        const BundleListing& listing) {
    if (!listing.Find(kInfoPlist)) Fail("the bundle's Info.plist is not signed");
    const auto info = ScopedPlistDictionary::FromFile(bundlePath + "/" + kInfoPlist);
    if (!info) Fail("the bundle's Info.plist is unreadable");
    const std::string name = info.GetString("CFBundleExecutable", "");
    if (!IsPlainName(name)) Fail("CFBundleExecutable is not a plain file name");
    const std::string relative = "Contents/MacOS/" + name;
    const BundleListing::Entry* entry = listing.Find(relative);
    if (!entry || entry->kind != BundleListing::Kind::Executable) {
        Fail("the executable is not a signed executable file: " + BundleListing::Escape(relative));
    }
    const std::string path = bundlePath + "/" + relative;
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode) ||
        (status.st_mode & S_IXUSR) == 0) {
        Fail("the executable is missing or not executable: " + BundleListing::Escape(relative));
    }
    return path;
}

}  // namespace pmx::updater
