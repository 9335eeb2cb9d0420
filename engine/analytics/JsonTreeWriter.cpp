/*
 * Serializes a property tree to one line of JSON by walking it recursively. AppendNode picks
 * object, array, string or marker for each node and collects the text as wide characters, which
 * ToString narrows to UTF-8 once at the end. Data that JSON cannot hold throws, so no partial text
 * is returned.
 */
#include "engine/analytics/JsonTreeWriter.h"

#include <algorithm>
#include <ostream>

#include <boost/property_tree/json_parser.hpp>

#include "platform/StringEncoding.h"

namespace pmx {
namespace {

namespace pt = boost::property_tree;

[[noreturn]] void Unrepresentable() {
    throw pt::json_parser_error("ptree contains data that cannot be represented in JSON format", "",
                                0);
}

// Keys and values are escaped as UTF-16 code units, so that only characters above U+00FF
// become \u escapes (the platform writer's rule).
void AppendString(std::wstring& out, const std::string& utf8) {
    out += L'"';
    out += pt::json_parser::create_escapes(StringEncoding::Widen(utf8));
    out += L'"';
}

bool AppendMarker(std::wstring& out, const std::string& value) {
    if (value == JsonTreeWriter::kEmptyObject) {
        out += L"{}";
    } else if (value == JsonTreeWriter::kEmptyArray) {
        out += L"[]";
    } else {
        return false;
    }
    return true;
}

// One named child is enough to make the node an object; its unnamed children then get the key "".
bool IsArray(const pt::ptree& node) {
    return std::all_of(node.begin(), node.end(),
                       [](const pt::ptree::value_type& child) { return child.first.empty(); });
}

void AppendNode(std::wstring& out, const pt::ptree& node, bool root) {
    if (node.empty()) {
        // Checked before the root rule, so a root holding the empty-array marker gives [] and not
        // an error.
        if (AppendMarker(out, node.data())) return;
        if (!root) return AppendString(out, node.data());
        if (!node.data().empty()) Unrepresentable();
        out += L"{}";
        return;
    }
    // A node with both a value and children has no JSON form.
    if (!node.data().empty()) Unrepresentable();
    const bool array = IsArray(node);
    out += array ? L'[' : L'{';
    bool first = true;
    for (const auto& [key, child] : node) {
        if (!first) out += L',';
        first = false;
        if (!array) {
            AppendString(out, key);
            out += L':';
        }
        AppendNode(out, child, false);
    }
    out += array ? L']' : L'}';
}

}  // namespace

void JsonTreeWriter::Write(std::ostream& out, const pt::ptree& tree) { out << ToString(tree); }

std::string JsonTreeWriter::ToString(const pt::ptree& tree) {
    std::wstring text;
    AppendNode(text, tree, true);
    // Part of the returned string, so post bodies end with it as well as log lines.
    text += L'\n';
    return StringEncoding::Narrow(text);
}

}  // namespace pmx
