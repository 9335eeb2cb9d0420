#pragma once

#include <memory>
#include <string>

namespace pmx {

class HttpManifestSource;
class ManifestSource;
class PackageManifest;
class StandardPackageManifest;

// Creates package manifests for locators ("packageId" or "packageId/versionId") and checks that
// what was read belongs to the locator. Thread-safe as long as the subclass is: every call
// builds its own source and manifest.
class PackageManifestFactory {
public:
    virtual ~PackageManifestFactory();

    // A new source for the locator; keep it to Abort() the fetch from another thread.
    virtual std::shared_ptr<HttpManifestSource> GetManifestSource(const std::string& locator) = 0;
    // Reads a new manifest through `source`; ManifestLocatorException when its id does not
    // match the locator's package id.
    virtual std::shared_ptr<PackageManifest> GetManifestFromSource(ManifestSource& source,
                                                                   const std::string& locator);
    virtual std::shared_ptr<PackageManifest> GetManifest(const std::string& locator);
    virtual bool ManifestMatchesLocator(const PackageManifest& manifest,
                                        const std::string& locator) = 0;

    std::shared_ptr<StandardPackageManifest> CreateManifest() const;
};

}  // namespace pmx
