/*
 * Turns a locator into a filled node list. GetManifest gets a source from the subclass and
 * delegates to GetManifestFromSource, which creates an empty list and has the source fill it. An
 * exception from the read passes through, so a partly read list is not returned.
 */
#include "engine/manifest/NodeListManifestFactory.h"

#include "engine/manifest/HttpManifestSource.h"
#include "engine/manifest/StandardNodeListManifest.h"

namespace pmx {

NodeListManifestFactory::~NodeListManifestFactory() = default;

std::shared_ptr<NodeListManifest> NodeListManifestFactory::GetManifestFromSource(
    ManifestSource& source, const std::string& locator) {
    std::shared_ptr<NodeListManifest> manifest = CreateManifest();
    source.ReadManifest(locator, *manifest);
    return manifest;
}

std::shared_ptr<NodeListManifest> NodeListManifestFactory::GetManifest(const std::string& locator) {
    // Held locally so that the source outlives the read; it is dereferenced unchecked, so
    // subclasses must not return null.
    const std::shared_ptr<HttpManifestSource> source = GetManifestSource(locator);
    return GetManifestFromSource(*source, locator);
}

std::shared_ptr<StandardNodeListManifest> NodeListManifestFactory::CreateManifest() const {
    return std::make_shared<StandardNodeListManifest>();
}

}  // namespace pmx
