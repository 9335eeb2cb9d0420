#pragma once

#include <string>

#include "engine/manifest/InputManifest.h"

namespace pmx {

// The geolocation service's answer about the client. Filled once by Read (or left empty when the
// service could not be asked), then shared read-only.
class GeolocationManifest : public InputManifest {
public:
    virtual const std::string& IpAddress() const = 0;
    // Two-letter country code; what the country policies compare.
    virtual const std::string& CodeAlpha2() const = 0;
    virtual const std::string& Name() const = 0;
    virtual const std::string& CodeAlpha3() const = 0;
    virtual const std::string& Continent() const = 0;
    virtual const std::string& Isp() const = 0;
};

}  // namespace pmx
