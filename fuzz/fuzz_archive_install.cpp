// Downloaded product archives as the installer meets them. Unpacked into a staging folder, any
// archive writes nothing outside that folder, stays within the caps on unpacked bytes, and
// leaves only folders, regular files without set-id bits or write permission for others, and
// links that lead inside the bundle. Installed, it either puts a bundle whose signature checks
// in place (with the skin moved over from the previous one) or changes nothing at all.
// The seeds signed with this target's key come from a key pair whose private half is gone.
#include "fuzz/FuzzCheck.h"
#include "fuzz/FuzzScratch.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <system_error>

#include <sys/stat.h>

#include "engine/trust/SignerKey.h"
#include "updater/BundleArchive.h"
#include "updater/DownloadManagerInstaller.h"
#include "updater/InstallException.h"
#include "updater/signature/BundleSignature.h"

using namespace pmx::updater;
using pmx::SignerKey;
namespace fs = std::filesystem;

namespace {

constexpr char kSignerKey[] = "D4FoSFZffv6nhHUBhDgn71J/OImqjbHoBc8m93idlwQ=";
constexpr char kBundle[] = "Meridot Update.app";
constexpr char kArchive[] = "download.tar.gz";
constexpr char kSkinId[] = "skin";
constexpr char kSkin[] = "Contents/Resources/skin";
const BundleArchive::Limits kLimits{1 << 20, 256};

struct Sandbox {
    Sandbox() {
        fs::create_directories(outside);
        fs::create_directories(product);
        Write(outside / "sentinel", "untouched");
        MakePrevious();
    }
    // An installed bundle as the skin's transfer left it.
    void MakePrevious() const {
        fs::create_directories(product / kBundle / kSkin);
        Write(product / kBundle / "Contents/Info.plist", "previous");
        Write(product / kBundle / kSkin / "skin.txt", "skin");
    }
    static void Write(const fs::path& path, const std::string& text) {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << text;
        PMX_FUZZ_CHECK(out.flush());
    }

    pmx::fuzz::ScratchFolder scratch;
    const fs::path outside = scratch.Path() / "outside";
    const fs::path product = scratch.Path() / "product";
    const fs::path archive = product / kArchive;
    const fs::path staging = product / ".staging";
    const SignerKey key = SignerKey::FromPublicText(kSignerKey);
};

Sandbox& TheSandbox() {
    static Sandbox sandbox;
    return sandbox;
}

// Everything below `folder` without following links: what each entry is, and for files and
// links the traces that a write, a new hard link or a change of mode leaves.
std::map<std::string, std::string> Snapshot(const fs::path& folder) {
    std::map<std::string, std::string> snapshot;
    for (auto it = fs::recursive_directory_iterator(folder); it != fs::end(it); ++it) {
        struct stat info {};
        PMX_FUZZ_CHECK(::lstat(it->path().c_str(), &info) == 0);
        std::string trace = std::to_string(info.st_mode) + " " + std::to_string(info.st_ino);
        if (!S_ISDIR(info.st_mode)) {
            trace += " " + std::to_string(info.st_size) + " " + std::to_string(info.st_nlink) +
                     " " + std::to_string(info.st_mtim.tv_sec) + "." +
                     std::to_string(info.st_mtim.tv_nsec) + " " +
                     std::to_string(info.st_ctim.tv_sec) + "." +
                     std::to_string(info.st_ctim.tv_nsec);
        }
        if (S_ISLNK(info.st_mode)) trace += " -> " + fs::read_symlink(it->path()).string();
        snapshot[fs::relative(it->path(), folder).string()] = trace;
    }
    return snapshot;
}

// What the unpacking left in the staging folder keeps the promises above.
void CheckUnpacked(const fs::path& staging) {
    const fs::path bundle = fs::canonical(staging) / kBundle;
    uint64_t bytes = 0;
    std::set<ino_t> files;
    for (auto it = fs::recursive_directory_iterator(staging); it != fs::end(it); ++it) {
        struct stat info {};
        PMX_FUZZ_CHECK(::lstat(it->path().c_str(), &info) == 0);
        PMX_FUZZ_CHECK(it->path() == staging / kBundle
                           ? S_ISDIR(info.st_mode)
                           : it->path().string().rfind((staging / kBundle).string() + "/", 0) == 0);
        PMX_FUZZ_CHECK(S_ISDIR(info.st_mode) || S_ISREG(info.st_mode) || S_ISLNK(info.st_mode));
        if (!S_ISLNK(info.st_mode)) {
            PMX_FUZZ_CHECK((info.st_mode & (S_ISUID | S_ISGID | S_IWGRP | S_IWOTH)) == 0);
        }
        if (S_ISREG(info.st_mode) && files.insert(info.st_ino).second) {
            bytes += static_cast<uint64_t>(info.st_size);
        }
        if (S_ISLNK(info.st_mode)) {
            std::error_code loop;
            const fs::path target = fs::weakly_canonical(it->path(), loop);
            // A loop of links inside the bundle leads nowhere, which is harmless.
            if (!loop) {
                PMX_FUZZ_CHECK(target == bundle ||
                               target.string().rfind(bundle.string() + "/", 0) == 0);
            }
        }
    }
    PMX_FUZZ_CHECK(bytes <= kLimits.maxBytes);
}

void CheckExtract(const Sandbox& sandbox, const std::map<std::string, std::string>& before) {
    fs::create_directory(sandbox.staging);
    try {
        BundleArchive::Extract(sandbox.archive, sandbox.staging, kBundle, kLimits);
    } catch (const InstallException&) {
        // Refused: what it unpacked before that must keep the promises all the same.
    }
    CheckUnpacked(sandbox.staging);
    fs::remove_all(sandbox.staging);
    PMX_FUZZ_CHECK(Snapshot(sandbox.scratch.Path()) == before);
}

void CheckInstall(const Sandbox& sandbox, const std::map<std::string, std::string>& before) {
    const auto outside = Snapshot(sandbox.outside);
    const DownloadManagerInstaller installer(sandbox.product, kBundle, kSignerKey, kLimits);
    const fs::path installed = fs::canonical(sandbox.product) / kBundle;
    try {
        const InstalledBundle bundle = installer.Install(kArchive, kSkinId);
        PMX_FUZZ_CHECK(bundle.bundlePath == installed);
        PMX_FUZZ_CHECK(fs::path(bundle.executablePath).parent_path() ==
                       installed / "Contents/MacOS");
        BundleSignature::Verify(installed, sandbox.key, kSkin);
        std::ifstream skin(installed / kSkin / "skin.txt");
        std::string text;
        PMX_FUZZ_CHECK(std::getline(skin, text) && text == "skin");
        for (const auto& entry : fs::directory_iterator(sandbox.product)) {
            const std::string name = entry.path().filename().string();
            PMX_FUZZ_CHECK(name == kArchive || name == kBundle);
        }
        PMX_FUZZ_CHECK(Snapshot(sandbox.outside) == outside);
        fs::remove_all(installed);
        sandbox.MakePrevious();
    } catch (const InstallException&) {
        PMX_FUZZ_CHECK(Snapshot(sandbox.scratch.Path()) == before);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const Sandbox& sandbox = TheSandbox();
    Sandbox::Write(sandbox.archive, std::string(reinterpret_cast<const char*>(data), size));
    const auto before = Snapshot(sandbox.scratch.Path());
    CheckExtract(sandbox, before);
    CheckInstall(sandbox, before);
    return 0;
}
