#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace pmx {

// The optimizer's statistics per download node, keyed by the node's host: nodes that share a
// host share statistics. New entries are copies of the prototype (its model, not its counters).
// Not thread-safe: the owner serialises every call.
template <class Statistics>
class NodeStatisticsCollection {
public:
    explicit NodeStatisticsCollection(const Statistics& prototype) : prototype_(prototype) {}

    // The statistics of the node's Host(), created on first use.
    template <class Node>
    std::shared_ptr<Statistics> Get(const Node& node) {
        std::shared_ptr<Statistics>& entry = table_[node.Host()];
        if (!entry) entry = std::make_shared<Statistics>(prototype_);
        return entry;
    }

    // Replaces `out` with the statistics of every node, so that out[i] belongs to nodes[i].
    template <class NodePtr>
    void Get(const std::vector<NodePtr>& nodes, std::vector<std::shared_ptr<Statistics>>& out) {
        out.clear();
        out.reserve(nodes.size());
        for (const auto& node : nodes) out.push_back(Get(*node));
    }

    std::size_t Size() const { return table_.size(); }

private:
    const Statistics prototype_;
    std::unordered_map<std::string, std::shared_ptr<Statistics>> table_;
};

}  // namespace pmx
