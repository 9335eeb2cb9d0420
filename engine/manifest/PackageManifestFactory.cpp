/*
 * Fetches a package manifest by locator and returns it only once the subclass has accepted it as a
 * match. GetManifest obtains the source and delegates to GetManifestFromSource, so both entry
 * points apply the same check.
 */
#include "engine/manifest/PackageManifestFactory.h"

#include "engine/manifest/HttpManifestSource.h"
#include "engine/manifest/ManifestLocatorException.h"
#include "engine/manifest/StandardPackageManifest.h"

namespace pmx {

PackageManifestFactory::~PackageManifestFactory() = default;

std::shared_ptr<PackageManifest> PackageManifestFactory::GetManifestFromSource(
    ManifestSource& source, const std::string& locator) {
    std::shared_ptr<PackageManifest> manifest = CreateManifest();
    source.ReadManifest(locator, *manifest);
    // Must follow the read, since a new manifest has no identity to compare yet. On a mismatch the
    // throw releases this reference and the caller receives no manifest.
    if (!ManifestMatchesLocator(*manifest, locator)) {
        throw ManifestLocatorException("it describes another package or version");
    }
    return manifest;
}

std::shared_ptr<PackageManifest> PackageManifestFactory::GetManifest(const std::string& locator) {
    const std::shared_ptr<HttpManifestSource> source = GetManifestSource(locator);
    return GetManifestFromSource(*source, locator);
}

std::shared_ptr<StandardPackageManifest> PackageManifestFactory::CreateManifest() const {
    return std::make_shared<StandardPackageManifest>();
}

}  // namespace pmx
