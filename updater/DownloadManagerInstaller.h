#pragma once

#include <string>

#include "updater/BundleArchive.h"
#include "updater/InstalledBundle.h"

namespace pmx::updater {

class BundleListing;

// Installs the downloaded product application into the product folder and says what to start.
//
// A run path ending in ".tar.gz" names the downloaded archive (relative to the product folder,
// without ".."). It is unpacked into a fresh staging folder inside the product folder
// (BundleArchive), the bundle there must pass its signature check against one of the edition's
// signer keys and must not be older (CFBundleVersion, BundleVersion) than the bundle in place
// when both versions can be read, and only then is it exchanged with the bundle in place in one
// atomic step, so that even a process killed mid-install leaves a whole, signed bundle there; the
// skin folder that the skin's transfer filled inside the previous bundle is moved into the new one.
// Everything that can be checked (the executable, the resources folder) is checked in the staging
// copy; a failure after the exchange puts the previous bundle and its skin back. Staging folders of
// a killed install are removed by the next. Any other run path installs nothing and checks the
// bundle already in place. On any failure the previously installed bundle is left as it was, the
// staging folder is removed, and InstallException says why. Nothing is launched here: the caller
// starts InstalledBundle::executablePath, a regular executable file listed in the signature, whose
// Info.plist is such a file too, both reached without following a link.
//
// Immutable after construction; one Install at a time per product folder.
class DownloadManagerInstaller {
public:
    // `productPath` must exist; `bundleName` is the edition's bundle ("Meridot Update.app");
    // `signerPublicKey` is the edition's setting (one or more keys, TrustedKeys::Parse), checked
    // by Install (missing or malformed: nothing is ever installed or launched).
    DownloadManagerInstaller(std::string productPath, std::string bundleName,
                             std::string signerPublicKey, BundleArchive::Limits limits = {});
    virtual ~DownloadManagerInstaller() = default;

    // `skinId` names the skin folder in Contents/Resources (empty for none); it is exempt from
    // the signature check.
    InstalledBundle Install(const std::string& runPath, const std::string& skinId) const;

    // Relative, not empty, and without ".." parts.
    static bool IsSafeRunPath(const std::string& runPath);

protected:
    // The one step after the swap: moves the skin folder `skinFolder` (relative to a bundle)
    // from the replaced bundle at `previous` (empty: there was none) into the new one at
    // `installed`, whose resources folder was checked before the swap. Virtual so that a test
    // can make it fail; a failure puts the previous bundle and its skin back.
    virtual void MoveSkin(const std::string& previous, const std::string& installed,
                          const std::string& skinFolder) const;

private:
    // The executable (relative to the bundle) of the installed archive.
    std::string InstallArchive(const std::string& product, const std::string& runPath,
                               const std::string& exemptFolder) const;
    // The executable (relative to the bundle) named by its signed Info.plist.
    static std::string ResolveExecutable(const std::string& bundlePath,
                                         const BundleListing& listing);

    const std::string productPath_;
    const std::string bundleName_;
    const std::string signerPublicKey_;
    const BundleArchive::Limits limits_;
};

}  // namespace pmx::updater
