#pragma once

#include <memory>

namespace pmx {

class GeolocationManifest;
class HttpManifestSource;
class ManifestSource;
class StandardGeolocationManifest;

// Creates the client's geolocation; the service needs no locator. Thread-safe as long as the
// subclass is.
class GeolocationManifestFactory {
public:
    virtual ~GeolocationManifestFactory();

    // A new source; keep it to Abort() the fetch from another thread.
    virtual std::shared_ptr<HttpManifestSource> GetManifestSource() = 0;
    virtual std::shared_ptr<GeolocationManifest> GetManifestFromSource(ManifestSource& source);
    virtual std::shared_ptr<GeolocationManifest> GetManifest();

    std::shared_ptr<StandardGeolocationManifest> CreateManifest() const;
};

}  // namespace pmx
