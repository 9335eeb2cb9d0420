#pragma once

#include <sstream>
#include <string>

#include <boost/property_tree/ptree_fwd.hpp>

namespace pmx {

class InputManifest;

// Turns a locator into a filled manifest in three fixed steps: get the raw document, parse it
// into a property tree, let the manifest read the tree. Every step reports failure with a
// ManifestException (or std::bad_alloc), which ReadManifest lets through unchanged.
class ManifestSource {
public:
    virtual ~ManifestSource();

    // Fills `out` with the raw document named by `locator`.
    virtual void ReadManifestStream(const std::string& locator, std::stringstream& out) = 0;
    // Parses the raw document into `out`.
    virtual void ReadManifestPtree(std::stringstream& in, boost::property_tree::ptree& out) = 0;

    void ReadManifest(const std::string& locator, InputManifest& manifest);
};

}  // namespace pmx
