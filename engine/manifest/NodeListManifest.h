#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/manifest/InputManifest.h"
#include "engine/manifest/NodeManifest.h"

namespace pmx {

// The download nodes of a partner. Filled once by Read, then shared read-only.
class NodeListManifest : public InputManifest {
public:
    using NodeVector = std::vector<std::shared_ptr<NodeManifest>>;

    // Document order; never empty and with a positive total weight after a successful read.
    virtual const NodeVector& Nodes() const = 0;

    // The sum of the weights, saturating at the largest unsigned value rather than wrapping.
    static uint64_t TotalWeight(const NodeVector& nodes);
};

}  // namespace pmx
