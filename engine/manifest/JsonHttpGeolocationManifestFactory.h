/*
 * Binds the geolocation factory to JSON by overriding both source getters; the inherited
 * constructor takes the URL, request factory and time-outs that those sources receive.
 */
#pragma once

#include "engine/manifest/HttpGeolocationManifestFactory.h"

namespace pmx {

// The geolocation answer as JSON. Thread-safe.
class JsonHttpGeolocationManifestFactory : public HttpGeolocationManifestFactory {
public:
    using HttpGeolocationManifestFactory::HttpGeolocationManifestFactory;

    std::shared_ptr<HttpManifestSource> GetManifestSource() override;
    std::shared_ptr<HttpManifestSource> GetManifestSource(
        std::shared_ptr<http::Session> session) override;
};

}  // namespace pmx
