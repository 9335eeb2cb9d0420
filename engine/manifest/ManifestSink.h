#pragma once

#include <sstream>
#include <string>

#include <boost/property_tree/ptree_fwd.hpp>

namespace pmx {

class OutputManifest;

// The mirror of ManifestSource: serialises a manifest's tree and stores it under a locator.
class ManifestSink {
public:
    virtual ~ManifestSink();

    void WriteManifest(const std::string& locator, const OutputManifest& manifest);

    // Serialises the tree into `out`.
    virtual void WriteManifestPtree(boost::property_tree::ptree& in, std::stringstream& out) = 0;
    // Stores the serialised document under `locator`.
    virtual void WriteManifestStream(std::stringstream& in, const std::string& locator) = 0;
};

}  // namespace pmx
