/*
 * Carries a node list as status data and describes it in the log by its length alone.
 */
#include "engine/transfer/NodeListStatusData.h"

#include <utility>

#include <boost/property_tree/ptree.hpp>

#include "engine/manifest/NodeListManifest.h"

namespace pmx {

std::shared_ptr<NodeListStatusData> NodeListStatusData::Create(
    std::shared_ptr<const NodeListManifest> nodeList) {
    return std::make_shared<NodeListStatusData>(std::move(nodeList));
}

NodeListStatusData::NodeListStatusData(std::shared_ptr<const NodeListManifest> nodeList)
    : nodeList(std::move(nodeList)) {}

void NodeListStatusData::Describe(boost::property_tree::ptree& tree) const {
    // A missing list is logged under another key, which keeps it distinct from an empty list with
    // "count" 0.
    if (!nodeList) {
        tree.put("nodes", "null");
        return;
    }
    tree.put("count", nodeList->Nodes().size());
}

}  // namespace pmx
