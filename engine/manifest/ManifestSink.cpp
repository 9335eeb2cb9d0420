/*
 * Builds the tree and its serialised text in memory first, so when either step throws,
 * WriteManifestStream is not called for that manifest.
 */
#include "engine/manifest/ManifestSink.h"

#include <boost/property_tree/ptree.hpp>

#include "engine/manifest/OutputManifest.h"

namespace pmx {

ManifestSink::~ManifestSink() = default;

void ManifestSink::WriteManifest(const std::string& locator, const OutputManifest& manifest) {
    boost::property_tree::ptree tree;
    manifest.Write(tree);
    std::stringstream stream;
    WriteManifestPtree(tree, stream);
    WriteManifestStream(stream, locator);
}

}  // namespace pmx
