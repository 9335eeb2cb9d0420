/*
 * Stores the connection settings for node list downloads and ties fetching to reading: GetManifest
 * obtains a source for the locator and session, then has the manifest built from it. Which source
 * is used is left to the derived class.
 */
#include "engine/manifest/HttpNodeListManifestFactory.h"

#include "engine/manifest/HttpManifestSource.h"
#include "engine/manifest/NodeListManifest.h"

namespace pmx {

HttpNodeListManifestFactory::HttpNodeListManifestFactory(std::string host,
                                                         http::RequestFactory& requestFactory,
                                                         int64_t connectTimeout, int64_t timeout,
                                                         std::string scheme)
    : host_(std::move(host)),
      scheme_(std::move(scheme)),
      requestFactory_(requestFactory),
      connectTimeout_(connectTimeout),
      timeout_(timeout) {}

std::shared_ptr<NodeListManifest> HttpNodeListManifestFactory::GetManifest(
    const std::string& locator, std::shared_ptr<http::Session> session) {
    const std::shared_ptr<HttpManifestSource> source =
        GetManifestSource(locator, std::move(session));
    // The source is passed by reference, so the local shared pointer has to hold it until the
    // manifest is complete.
    return GetManifestFromSource(*source, locator);
}

}  // namespace pmx
