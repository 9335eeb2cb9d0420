#pragma once

#include <iosfwd>

#include <boost/property_tree/ptree.hpp>

namespace pmx {

// JSON for property trees with correct non-ASCII handling. Trees hold UTF-8; the text is
// processed as UTF-16 code units so the writer keeps characters up to U+00FF as they are and
// escapes every character above as \uXXXX (upper-case hex, a pair for characters above
// U+FFFF). Parse and write failures propagate as the property-tree library's JSON errors;
// invalid UTF-8 raises std::range_error.
class Json {
public:
    // Parses the whole stream into `tree`.
    static void ReadPtree(std::istream& in, boost::property_tree::ptree& tree);
    // Appends the compact JSON text of `tree`, followed by one line feed.
    static void WritePtree(std::ostream& out, const boost::property_tree::ptree& tree);

    static boost::property_tree::wptree Widen(const boost::property_tree::ptree& tree);
    static boost::property_tree::ptree Narrow(const boost::property_tree::wptree& tree);
};

}  // namespace pmx
