/*
 * Sums the weights in one pass, giving 0 for an empty list; entries must not be null.
 */
#include "engine/manifest/NodeListManifest.h"

#include <limits>

namespace pmx {

uint64_t NodeListManifest::TotalWeight(const NodeVector& nodes) {
    constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
    uint64_t total = 0;
    for (const auto& node : nodes) {
        const uint64_t weight = node->Weight();
        // Tested before adding: at kMax - 5, a weight of 6 gives kMax.
        total = weight > kMax - total ? kMax : total + weight;
    }
    return total;
}

}  // namespace pmx
