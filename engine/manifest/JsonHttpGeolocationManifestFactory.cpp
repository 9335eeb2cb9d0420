/*
 * Builds JSON sources for the fixed geolocation URL. The overload without arguments forwards a
 * null session to the other one, so both sources get the same URL and time-outs.
 */
#include "engine/manifest/JsonHttpGeolocationManifestFactory.h"

#include "engine/manifest/JsonHttpManifestSource.h"

namespace pmx {

std::shared_ptr<HttpManifestSource> JsonHttpGeolocationManifestFactory::GetManifestSource() {
    return GetManifestSource(nullptr);
}

std::shared_ptr<HttpManifestSource> JsonHttpGeolocationManifestFactory::GetManifestSource(
    std::shared_ptr<http::Session> session) {
    return std::make_shared<JsonHttpManifestSource>(url_, requestFactory_, std::move(session),
                                                    connectTimeout_, timeout_);
}

}  // namespace pmx
