/*
 * Turns a parsed node-list document into the nodes to download from. Each element becomes a node
 * first, and the weights are judged only once the list is complete, because what a zero means
 * depends on their sum.
 */
#include "engine/manifest/StandardNodeListManifest.h"

#include <algorithm>

#include <boost/property_tree/ptree.hpp>

#include "engine/manifest/ManifestException.h"
#include "engine/manifest/ManifestFields.h"
#include "engine/manifest/ManifestParseException.h"
#include "engine/manifest/StandardNodeManifest.h"

namespace pmx {

void StandardNodeListManifest::Read(const boost::property_tree::ptree& tree) {
    nodes_.clear();
    try {
        for (const auto& [name, node] : ManifestFields::Child(tree, "ArrayOfNodeInfo")) {
            if (name == "NodeInfo") nodes_.push_back(std::make_shared<StandardNodeManifest>(node));
        }
    } catch (const ManifestException& e) {
        throw ManifestParseException(e.what());
    }
    if (nodes_.empty()) throw ManifestParseException("it lists no download nodes");
    if (TotalWeight(nodes_) == 0) {
        for (const auto& node : nodes_) node->SetWeightToDefault();
        return;
    }
    // Weights 0, 3, 0, 1 sum to 4, so the second and fourth nodes stay, in document order.
    nodes_.erase(std::remove_if(nodes_.begin(), nodes_.end(),
                                [](const auto& node) { return node->Weight() == 0; }),
                 nodes_.end());
}

}  // namespace pmx
