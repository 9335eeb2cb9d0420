/*
 * Fetches package manifests and derives the names around them. GetManifest asks the derived class
 * for a source and builds the manifest from it, while GetReleaseSource takes the same manifest
 * URL, rewrites its ending and opens a source with the same session and time-outs. GetLocator and
 * SplitLocator convert between a locator and its package and version parts, and
 * ManifestMatchesLocator relies on that split to compare ids.
 */
#include "engine/manifest/HttpPackageManifestFactory.h"

#include "engine/manifest/HttpManifestSource.h"
#include "engine/manifest/PackageManifest.h"
#include "engine/manifest/XmlHttpManifestSource.h"

namespace pmx {

HttpPackageManifestFactory::HttpPackageManifestFactory(std::string host,
                                                       http::RequestFactory& requestFactory,
                                                       int64_t connectTimeout, int64_t timeout,
                                                       std::string scheme)
    : host_(std::move(host)),
      scheme_(std::move(scheme)),
      requestFactory_(requestFactory),
      connectTimeout_(connectTimeout),
      timeout_(timeout) {}

std::shared_ptr<PackageManifest> HttpPackageManifestFactory::GetManifest(
    const std::string& locator, std::shared_ptr<http::Session> session) {
    const std::shared_ptr<HttpManifestSource> source =
        GetManifestSource(locator, std::move(session));
    return GetManifestFromSource(*source, locator);
}

std::shared_ptr<HttpManifestSource> HttpPackageManifestFactory::GetReleaseSource(
    const std::string& locator, std::shared_ptr<http::Session> session) {
    // Only its raw bytes are read; the XML parser never sees the document.
    return std::make_shared<XmlHttpManifestSource>(ReleaseUrl(GetManifestUrl(locator)),
                                                   requestFactory_, std::move(session),
                                                   connectTimeout_, timeout_);
}

std::string HttpPackageManifestFactory::ReleaseUrl(const std::string& manifestUrl) {
    static const std::string kXml = ".xml";
    // The length test comes first because the subtraction is unsigned and would wrap for a text
    // shorter than four characters. The comparison is case-sensitive: "game.xml" becomes
    // "game.release", but "game.XML" becomes "game.XML.release".
    const bool hasXml =
        manifestUrl.size() >= kXml.size() &&
        manifestUrl.compare(manifestUrl.size() - kXml.size(), kXml.size(), kXml) == 0;
    const std::string stem =
        hasXml ? manifestUrl.substr(0, manifestUrl.size() - kXml.size()) : manifestUrl;
    return stem + ".release";
}

bool HttpPackageManifestFactory::ManifestMatchesLocator(const PackageManifest& manifest,
                                                        const std::string& locator) {
    std::string packageId;
    std::string versionId;
    SplitLocator(locator, packageId, versionId);
    return manifest.Id() == packageId;
}

std::string HttpPackageManifestFactory::GetLocator(const std::string& packageId,
                                                   const std::string& versionId) {
    // SplitLocator reverses this only if the package id has no "/": "a/b" with version "1" gives
    // "a/b/1", which splits into "a" and "b/1".
    return versionId.empty() ? packageId : packageId + "/" + versionId;
}

// The outputs must not be the same string as the locator, which is read again after packageId has
// been assigned.
void HttpPackageManifestFactory::SplitLocator(const std::string& locator, std::string& packageId,
                                              std::string& versionId) {
    const size_t slash = locator.find('/');
    if (slash == std::string::npos) {
        packageId = locator;
        versionId.clear();
        return;
    }
    packageId = locator.substr(0, slash);
    // A slash at the very end is valid here: substr at the text's length yields an empty version,
    // so "game/" splits like "game".
    versionId = locator.substr(slash + 1);
}

}  // namespace pmx
