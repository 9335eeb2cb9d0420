#pragma once

#include <memory>

#include "engine/work/WorkStatusData.h"

namespace pmx {

class NodeListManifest;

// The payload of a node-list work that succeeded: the download nodes. Lives with the transfer
// because the transfer's acquisition handler reads it. Immutable.
class NodeListStatusData : public virtual WorkStatusData {
public:
    static std::shared_ptr<NodeListStatusData> Create(
        std::shared_ptr<const NodeListManifest> nodeList);

    explicit NodeListStatusData(std::shared_ptr<const NodeListManifest> nodeList);

    // "count": the number of nodes; "nodes": "null" without a list.
    void Describe(boost::property_tree::ptree& tree) const override;

    const std::shared_ptr<const NodeListManifest> nodeList;
};

}  // namespace pmx
