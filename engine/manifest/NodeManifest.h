#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/manifest/InputManifest.h"
#include "engine/manifest/OutputManifest.h"

namespace pmx {

class NodeStatistics;

// A download node of the node list: the host and path chunk URLs are built on, its weight, and
// the statistics its chunk requests feed. Always owned by a shared pointer. Immutable once its
// list is read, except for the statistics object, which is thread-safe itself.
class NodeManifest : public InputManifest,
                     public OutputManifest,
                     public std::enable_shared_from_this<NodeManifest> {
public:
    virtual const std::string& Id() const = 0;
    virtual const std::string& Host() const = 0;
    // Starts and ends with "/".
    virtual const std::string& Path() const = 0;
    // "http" or "https": how the chunk URLs of this node are fetched.
    virtual const std::string& Scheme() const = 0;
    virtual uint64_t Weight() const = 0;
    // Weight 1; used while the list is read, before the node is shared.
    virtual void SetWeightToDefault() = 0;
    virtual std::shared_ptr<NodeStatistics> Stats() const = 0;
    // A new node with the same id, host, path, scheme and weight that carries `stats` instead.
    virtual std::shared_ptr<NodeManifest> WrapStats(
        std::shared_ptr<NodeStatistics> stats) const = 0;
    // "Node" (the host), "Path", "Weight", "Scheme" for an https node only, then the statistics'
    // own keys. ManifestParseException on failure.
    void Write(boost::property_tree::ptree& tree) const override = 0;
};

}  // namespace pmx
