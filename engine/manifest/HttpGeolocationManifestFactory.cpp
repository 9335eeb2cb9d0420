/*
 * Keeps the URL, request factory and timeouts given at construction, and adds a GetManifest that
 * fetches over a session the caller supplies.
 */
#include "engine/manifest/HttpGeolocationManifestFactory.h"

#include "engine/manifest/GeolocationManifest.h"
#include "engine/manifest/HttpManifestSource.h"

namespace pmx {

HttpGeolocationManifestFactory::HttpGeolocationManifestFactory(std::string url,
                                                               http::RequestFactory& requestFactory,
                                                               int64_t connectTimeout,
                                                               int64_t timeout)
    : url_(std::move(url)),
      requestFactory_(requestFactory),
      connectTimeout_(connectTimeout),
      timeout_(timeout) {}

std::shared_ptr<GeolocationManifest> HttpGeolocationManifestFactory::GetManifest(
    std::shared_ptr<http::Session> session) {
    // GetManifestFromSource takes a plain reference, so this local pointer keeps the source alive
    // until the manifest has been read.
    const std::shared_ptr<HttpManifestSource> source = GetManifestSource(std::move(session));
    return GetManifestFromSource(*source);
}

}  // namespace pmx
