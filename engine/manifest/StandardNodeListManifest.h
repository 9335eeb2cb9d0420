#pragma once

#include "engine/manifest/NodeListManifest.h"

namespace pmx {

// The node-list document: root `ArrayOfNodeInfo`, whose `NodeInfo` children are the nodes (other
// children are ignored). Nodes of weight 0 are dropped, unless every weight is 0, in which case
// every node gets weight 1.
class StandardNodeListManifest : public NodeListManifest {
public:
    StandardNodeListManifest() = default;

    void Read(const boost::property_tree::ptree& tree) override;
    const NodeVector& Nodes() const override { return nodes_; }

private:
    NodeVector nodes_;
};

}  // namespace pmx
