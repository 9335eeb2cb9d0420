#pragma once

#include <cstdint>
#include <string>

#include "engine/manifest/GeolocationManifestFactory.h"

namespace pmx {

namespace http {
class RequestFactory;
class Session;
}  // namespace http

// The geolocation service at a full URL, used unchanged. The request factory is held by
// reference and must outlive the factory and every source it builds.
class HttpGeolocationManifestFactory : public GeolocationManifestFactory {
public:
    // Time-outs are in seconds.
    HttpGeolocationManifestFactory(std::string url, http::RequestFactory& requestFactory,
                                   int64_t connectTimeout, int64_t timeout);

    using GeolocationManifestFactory::GetManifest;
    using GeolocationManifestFactory::GetManifestSource;

    // A source whose request is drawn from the session's pool (a fresh one when it is null).
    virtual std::shared_ptr<HttpManifestSource> GetManifestSource(
        std::shared_ptr<http::Session> session) = 0;
    virtual std::shared_ptr<GeolocationManifest> GetManifest(
        std::shared_ptr<http::Session> session);

    const std::string& Url() const { return url_; }

protected:
    // Constant after construction.
    const std::string url_;
    http::RequestFactory& requestFactory_;
    const int64_t connectTimeout_;
    const int64_t timeout_;
};

}  // namespace pmx
