/*
 * Passes one document through a local stream and a local tree; if the final step throws, the
 * caller's manifest may be partly filled.
 */
#include "engine/manifest/ManifestSource.h"

#include <boost/property_tree/ptree.hpp>

#include "engine/manifest/InputManifest.h"

namespace pmx {

ManifestSource::~ManifestSource() = default;

void ManifestSource::ReadManifest(const std::string& locator, InputManifest& manifest) {
    std::stringstream stream;
    ReadManifestStream(locator, stream);
    boost::property_tree::ptree tree;
    ReadManifestPtree(stream, tree);
    manifest.Read(tree);
}

}  // namespace pmx
