#pragma once

#include <cstdint>
#include <string>

#include "engine/manifest/NodeListManifestFactory.h"

namespace pmx {

namespace http {
class RequestFactory;
class Session;
}  // namespace http

// Node lists served below "/nodes/" on the manifest host. The request factory is held by
// reference and must outlive the factory and every source it builds.
class HttpNodeListManifestFactory : public NodeListManifestFactory {
public:
    // `host` is the URL authority, optionally with a port; time-outs are in seconds; `scheme`
    // is "http" or "https" (another makes every URL a ManifestLocatorException).
    HttpNodeListManifestFactory(std::string host, http::RequestFactory& requestFactory,
                                int64_t connectTimeout, int64_t timeout,
                                std::string scheme = "http");

    using NodeListManifestFactory::GetManifest;
    using NodeListManifestFactory::GetManifestSource;

    // A source whose request is drawn from the session's pool (a fresh one when it is null).
    virtual std::shared_ptr<HttpManifestSource> GetManifestSource(
        const std::string& locator, std::shared_ptr<http::Session> session) = 0;
    // The document URL; ManifestLocatorException when it cannot be built.
    virtual std::string GetManifestUrl(const std::string& locator) = 0;
    virtual std::shared_ptr<NodeListManifest> GetManifest(const std::string& locator,
                                                          std::shared_ptr<http::Session> session);

protected:
    // Constant after construction.
    const std::string host_;
    const std::string scheme_;
    http::RequestFactory& requestFactory_;
    const int64_t connectTimeout_;
    const int64_t timeout_;
};

}  // namespace pmx
