#pragma once

#include <cstddef>
#include <iosfwd>
#include <string>

#include <boost/property_tree/ptree_fwd.hpp>

namespace pmx {

// Parses downloaded documents into property trees, treating the bytes as hostile: the
// property-tree parsers recurse once per nesting level, so the nesting is measured first and a
// document deeper than kMaxNestingDepth is rejected before any parser runs. Every failure is a
// ManifestParseException (allocation failures propagate as std::bad_alloc). Reentrant.
class ManifestPtreeReader {
public:
    // Far beyond any real manifest (4 levels), far below what would strain a thread's stack.
    static constexpr std::size_t kMaxNestingDepth = 64;

    // The property-tree XML reader with default flags (comments kept as "<xmlcomment>", text not
    // trimmed, attributes under "<xmlattr>"), then MapXmlAttributes.
    static void ReadXml(std::istream& in, boost::property_tree::ptree& tree);
    // The platform JSON reader (every value arrives as text).
    static void ReadJson(std::istream& in, boost::property_tree::ptree& tree);

    // Appends to every element, after its own children, one child per attribute (name and
    // value), so that a field may be written either way and a child element wins. The
    // "<xmlattr>" child stays.
    static void MapXmlAttributes(boost::property_tree::ptree& tree);

    // The deepest element nesting the XML parser would reach on `text`, following its tokenizer
    // (BOM, declarations, processing instructions, comments, CDATA, DOCTYPE, quoted attribute
    // values) up to the end, a NUL byte or the first syntax error.
    static std::size_t XmlNestingDepth(const std::string& text);
    // The deepest object/array nesting of a JSON text, ignoring brackets inside strings.
    static std::size_t JsonNestingDepth(const std::string& text);
};

}  // namespace pmx
