/*
 * Adapts the HTTP node-list factory to XML documents, reusing its constructors. Callers may pass a
 * session or leave it out; the URL depends on the locator alone, not on that choice.
 */
#pragma once

#include "engine/manifest/HttpNodeListManifestFactory.h"

namespace pmx {

// Node lists as XML: "/nodes/<partnerId>.xml". Thread-safe.
class XmlHttpNodeListManifestFactory : public HttpNodeListManifestFactory {
public:
    using HttpNodeListManifestFactory::HttpNodeListManifestFactory;

    std::shared_ptr<HttpManifestSource> GetManifestSource(const std::string& locator) override;
    std::shared_ptr<HttpManifestSource> GetManifestSource(
        const std::string& locator, std::shared_ptr<http::Session> session) override;
    std::string GetManifestUrl(const std::string& locator) override;
};

}  // namespace pmx
