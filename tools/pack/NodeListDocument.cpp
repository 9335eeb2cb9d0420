/*
 * Builds the node list tree from the options each time Write runs, with one child per node in the
 * options' order.
 */
#include "tools/pack/NodeListDocument.h"

#include <boost/property_tree/ptree.hpp>

namespace pmx::tools {

NodeListDocument::NodeListDocument(const PackOptions& options) : options_(options) {}

void NodeListDocument::Write(boost::property_tree::ptree& tree) const {
    auto& list = tree.add_child("ArrayOfNodeInfo", boost::property_tree::ptree());
    for (std::size_t i = 0; i < options_.nodes.size(); ++i) {
        // add_child appends even when the key exists, which gives several NodeInfo siblings;
        // put_child would replace the earlier one.
        auto& node = list.add_child("NodeInfo", boost::property_tree::ptree());
        // Ids follow position, so reordering the nodes renumbers them.
        node.add("NodeId", "node" + std::to_string(i + 1));
        node.add("Host", options_.nodes[i].host);
        node.add("Path", options_.nodePath);
        node.add("Weight", options_.nodes[i].weight);
        // Readers that predate schemes take the node as http, so plain nodes name none.
        if (options_.nodes[i].scheme != "http") node.add("Scheme", options_.nodes[i].scheme);
    }
}

}  // namespace pmx::tools
