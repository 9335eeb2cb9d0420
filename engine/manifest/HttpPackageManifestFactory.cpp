#include "engine/manifest/HttpPackageManifestFactory.h"

#include "engine/manifest/HttpManifestSource.h"
#include "engine/manifest/PackageManifest.h"

namespace pmx {

HttpPackageManifestFactory::HttpPackageManifestFactory(std::string host,
                                                       http::RequestFactory& requestFactory,
                                                       int64_t connectTimeout, int64_t timeout)
    : host_(std::move(host)),
      requestFactory_(requestFactory),
      connectTimeout_(connectTimeout),
      timeout_(timeout) {}

std::shared_ptr<PackageManifest> HttpPackageManifestFactory::GetManifest(
    const std::string& locator, std::shared_ptr<http::Session> session) {
    const std::shared_ptr<HttpManifestSource> source =
        GetManifestSource(locator, std::move(session));
    return GetManifestFromSource(*source, locator);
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
    return versionId.empty() ? packageId : packageId + "/" + versionId;
}

void HttpPackageManifestFactory::SplitLocator(const std::string& locator, std::string& packageId,
                                              std::string& versionId) {
    const size_t slash = locator.find('/');
    if (slash == std::string::npos) {
        packageId = locator;
        versionId.clear();
        return;
    }
    packageId = locator.substr(0, slash);
    versionId = locator.substr(slash + 1);
}

}  // namespace pmx
