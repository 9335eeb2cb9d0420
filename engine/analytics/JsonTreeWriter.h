#pragma once

#include <iosfwd>
#include <string>

#include <boost/property_tree/ptree.hpp>

namespace pmx {

// The engine's JSON writer for analytics bodies and log entries. Compact text followed by one
// line feed; every scalar is a JSON string; a node whose children all have empty names is an
// array (the root included); a childless node holding kEmptyObject or kEmptyArray is {} or [];
// characters up to U+00FF are written as they are and every character above as \uXXXX, exactly
// as Json::WritePtree escapes them. Stateless; safe from any thread.
class JsonTreeWriter {
public:
    static constexpr char kEmptyObject[] = "boost::property_tree::json_parser::empty_object";
    static constexpr char kEmptyArray[] = "boost::property_tree::json_parser::empty_array";

    // Appends the text of `tree`. Nothing is appended when the tree cannot be written: a node
    // with both a value and children, or a root holding a plain value, throws
    // json_parser_error; text that is not UTF-8 throws std::range_error.
    static void Write(std::ostream& out, const boost::property_tree::ptree& tree);
    static std::string ToString(const boost::property_tree::ptree& tree);
};

}  // namespace pmx
