#pragma once

#include <memory>
#include <string>

namespace pmx {

class HttpManifestSource;
class ManifestSource;
class NodeListManifest;
class StandardNodeListManifest;

// Creates node lists for locators (a partner id). Thread-safe as long as the subclass is.
class NodeListManifestFactory {
public:
    virtual ~NodeListManifestFactory();

    // A new source for the locator; keep it to Abort() the fetch from another thread.
    virtual std::shared_ptr<HttpManifestSource> GetManifestSource(const std::string& locator) = 0;
    virtual std::shared_ptr<NodeListManifest> GetManifestFromSource(ManifestSource& source,
                                                                    const std::string& locator);
    virtual std::shared_ptr<NodeListManifest> GetManifest(const std::string& locator);

    std::shared_ptr<StandardNodeListManifest> CreateManifest() const;
};

}  // namespace pmx
