#pragma once

#include <cstdint>
#include <string>

#include "engine/manifest/PackageManifestFactory.h"

namespace pmx {

namespace http {
class RequestFactory;
class Session;
}  // namespace http

// Package manifests served below "/manifests/" on the manifest host. The request factory is held
// by reference and must outlive the factory and every source it builds.
class HttpPackageManifestFactory : public PackageManifestFactory {
public:
    // `host` is the URL authority, optionally with a port; time-outs are in seconds; `scheme`
    // is "http" or "https" (another makes every URL a ManifestLocatorException).
    HttpPackageManifestFactory(std::string host, http::RequestFactory& requestFactory,
                               int64_t connectTimeout, int64_t timeout,
                               std::string scheme = "http");

    using PackageManifestFactory::GetManifest;
    using PackageManifestFactory::GetManifestSource;

    // A source whose request is drawn from the session's pool (a fresh one when it is null).
    virtual std::shared_ptr<HttpManifestSource> GetManifestSource(
        const std::string& locator, std::shared_ptr<http::Session> session) = 0;
    // The document URL; ManifestLocatorException when it cannot be built.
    virtual std::string GetManifestUrl(const std::string& locator) = 0;
    // A source of the signed release document served beside the manifest (its URL with
    // ".release" for ".xml"), with the manifest's limits; read it with ReadManifestStream.
    std::shared_ptr<HttpManifestSource> GetReleaseSource(const std::string& locator,
                                                         std::shared_ptr<http::Session> session);
    // `manifestUrl` with its ".xml" ending replaced by ".release".
    static std::string ReleaseUrl(const std::string& manifestUrl);
    virtual std::shared_ptr<PackageManifest> GetManifest(const std::string& locator,
                                                         std::shared_ptr<http::Session> session);
    // The manifest's id equals the locator's package part; the version part is not compared.
    bool ManifestMatchesLocator(const PackageManifest& manifest,
                                const std::string& locator) override;

    // "packageId", or "packageId/versionId" when the version is not empty.
    static std::string GetLocator(const std::string& packageId, const std::string& versionId);
    // Splits at the first "/"; without one, the whole text and an empty version.
    static void SplitLocator(const std::string& locator, std::string& packageId,
                             std::string& versionId);

protected:
    // Constant after construction.
    const std::string host_;
    const std::string scheme_;
    http::RequestFactory& requestFactory_;
    const int64_t connectTimeout_;
    const int64_t timeout_;
};

}  // namespace pmx
