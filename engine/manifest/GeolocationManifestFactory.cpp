/*
 * Fetches the geolocation by creating an empty manifest and having a source fill it. GetManifest
 * keeps its source to itself, so a caller that may need to abort gets one from GetManifestSource
 * and passes it to GetManifestFromSource.
 */
#include "engine/manifest/GeolocationManifestFactory.h"

#include "engine/manifest/HttpManifestSource.h"
#include "engine/manifest/StandardGeolocationManifest.h"

namespace pmx {

GeolocationManifestFactory::~GeolocationManifestFactory() = default;

std::shared_ptr<GeolocationManifest> GeolocationManifestFactory::GetManifestFromSource(
    ManifestSource& source) {
    std::shared_ptr<GeolocationManifest> manifest = CreateManifest();
    // If reading throws, the half-filled manifest is dropped.
    source.ReadManifest("", *manifest);
    return manifest;
}

std::shared_ptr<GeolocationManifest> GeolocationManifestFactory::GetManifest() {
    const std::shared_ptr<HttpManifestSource> source = GetManifestSource();
    return GetManifestFromSource(*source);
}

std::shared_ptr<StandardGeolocationManifest> GeolocationManifestFactory::CreateManifest() const {
    return std::make_shared<StandardGeolocationManifest>();
}

}  // namespace pmx
