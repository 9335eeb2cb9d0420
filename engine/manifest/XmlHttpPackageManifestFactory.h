#pragma once

#include "engine/manifest/HttpPackageManifestFactory.h"

namespace pmx {

// Package manifests as XML: "/manifests/<packageId>/current.xml" for a package id alone,
// "/manifests/<packageId>/<versionId>.xml" for a version. Thread-safe.
class XmlHttpPackageManifestFactory : public HttpPackageManifestFactory {
public:
    using HttpPackageManifestFactory::HttpPackageManifestFactory;

    std::shared_ptr<HttpManifestSource> GetManifestSource(const std::string& locator) override;
    std::shared_ptr<HttpManifestSource> GetManifestSource(
        const std::string& locator, std::shared_ptr<http::Session> session) override;
    std::string GetManifestUrl(const std::string& locator) override;
};

}  // namespace pmx
