/*
 * Builds the source that fetches a node list as XML. The locator becomes a URL on the factory's
 * host, which is joined with its request factory and timeouts; the overload without a session
 * forwards to the other with null.
 */
#include "engine/manifest/XmlHttpNodeListManifestFactory.h"

#include "engine/manifest/ManifestUrl.h"
#include "engine/manifest/XmlHttpManifestSource.h"

namespace pmx {

std::shared_ptr<HttpManifestSource> XmlHttpNodeListManifestFactory::GetManifestSource(
    const std::string& locator) {
    return GetManifestSource(locator, nullptr);
}

std::shared_ptr<HttpManifestSource> XmlHttpNodeListManifestFactory::GetManifestSource(
    const std::string& locator, std::shared_ptr<http::Session> session) {
    return std::make_shared<XmlHttpManifestSource>(GetManifestUrl(locator), requestFactory_,
                                                   std::move(session), connectTimeout_, timeout_);
}

std::string XmlHttpNodeListManifestFactory::GetManifestUrl(const std::string& locator) {
    // The locator "p1" gives the path "/nodes/p1.xml".
    return ManifestUrl::Build(scheme_, host_, "/nodes/" + locator + ".xml");
}

}  // namespace pmx
