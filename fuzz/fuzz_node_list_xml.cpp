// Node lists as they arrive from the network: either a non-empty list of nodes with ids, hosts,
// normalised paths and positive weights, or ManifestParseException.
#include "fuzz/FuzzCheck.h"

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include <boost/property_tree/ptree.hpp>

#include "engine/manifest/ManifestParseException.h"
#include "engine/manifest/ManifestPtreeReader.h"
#include "engine/manifest/StandardNodeListManifest.h"
#include "engine/statistics/NodeStatistics.h"

using namespace pmx;

// Feeds the raw bytes through the XML reader into a property tree and from there into the
// manifest; a ManifestParseException from either step counts as an ordinary refusal. Only input
// that gets past both has its node list checked, first as a whole and then node by node.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::stringstream in(std::string(reinterpret_cast<const char*>(data), size));
    StandardNodeListManifest list;
    try {
        boost::property_tree::ptree tree;
        ManifestPtreeReader::ReadXml(in, tree);
        list.Read(tree);
    } catch (const ManifestParseException&) {
        return 0;
    }
    PMX_FUZZ_CHECK(!list.Nodes().empty());
    PMX_FUZZ_CHECK(NodeListManifest::TotalWeight(list.Nodes()) > 0);
    for (const auto& node : list.Nodes()) {
        PMX_FUZZ_CHECK(!node->Id().empty() && !node->Host().empty());
        PMX_FUZZ_CHECK(node->Weight() > 0);
        PMX_FUZZ_CHECK(!node->Path().empty() && node->Path().front() == '/' &&
                       node->Path().back() == '/');
        PMX_FUZZ_CHECK(node->Stats() != nullptr);
        boost::property_tree::ptree out;
        // Nothing is compared here: the node only has to write itself out without throwing, since
        // this call stands outside the try block.
        node->Write(out);
    }
    return 0;
}
