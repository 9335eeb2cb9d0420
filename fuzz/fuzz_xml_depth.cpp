// The nesting guard must see every element the XML parser opens, or a document could recurse
// past it. For every input that the parser accepts and that is shallow enough to parse without
// the guard, the depth the guard measured must equal the depth of the tree the parser built.
#include "fuzz/FuzzCheck.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>

#include "engine/manifest/ManifestPtreeReader.h"

using namespace pmx;

namespace {

size_t TreeDepth(const boost::property_tree::ptree& tree) {
    size_t depth = 0;
    for (const auto& [key, child] : tree) {
        if (key != "<xmlattr>" && key != "<xmlcomment>")
            depth = std::max(depth, 1 + TreeDepth(child));
    }
    return depth;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const size_t measured = ManifestPtreeReader::XmlNestingDepth(text);
    // The fuzzer's inputs are short, so an undercount shows up long before the stack would
    // suffer: parse unguarded whatever the measurement.
    std::istringstream in(text);
    boost::property_tree::ptree tree;
    try {
        boost::property_tree::read_xml(in, tree);
    } catch (const boost::property_tree::xml_parser_error&) {
        return 0;
    }
    PMX_FUZZ_CHECK(TreeDepth(tree) == measured);
    return 0;
}
