/*
 * Builds the source that fetches a package manifest as XML, with or without a caller's session.
 * Both overloads derive the URL from the locator in the same way, so the session never affects
 * which document is requested.
 */
#include "engine/manifest/XmlHttpPackageManifestFactory.h"

#include "engine/manifest/ManifestUrl.h"
#include "engine/manifest/XmlHttpManifestSource.h"

namespace pmx {

std::shared_ptr<HttpManifestSource> XmlHttpPackageManifestFactory::GetManifestSource(
    const std::string& locator) {
    return GetManifestSource(locator, nullptr);
}

std::shared_ptr<HttpManifestSource> XmlHttpPackageManifestFactory::GetManifestSource(
    const std::string& locator, std::shared_ptr<http::Session> session) {
    return std::make_shared<XmlHttpManifestSource>(GetManifestUrl(locator), requestFactory_,
                                                   std::move(session), connectTimeout_, timeout_);
}

std::string XmlHttpPackageManifestFactory::GetManifestUrl(const std::string& locator) {
    // A slash marks a locator that names a version: "p1/v2" gives "/manifests/p1/v2.xml", while
    // "p1" gives "/manifests/p1/current.xml".
    const bool hasVersion = locator.find('/') != std::string::npos;
    return ManifestUrl::Build(scheme_, host_,
                              "/manifests/" + locator + (hasVersion ? "" : "/current") + ".xml");
}

}  // namespace pmx
