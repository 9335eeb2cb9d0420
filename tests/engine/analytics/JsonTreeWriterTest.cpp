/*
 * Pins the exact text that JsonTreeWriter gives for property trees, and the trees it must refuse.
 * Small builders make the trees; a parameterised test then writes each one both to a string and to
 * a stream that already holds text, compares it with the platform writer where the two must agree,
 * and parses the expected text back. Separate tests cover refused trees, which must leave the
 * stream untouched, and a text of over a million bytes, which must stay on one line and survive a
 * round trip.
 */
#include <sstream>
#include <stdexcept>
#include <string>

#include <boost/property_tree/json_parser.hpp>
#include <gtest/gtest.h>

#include "engine/analytics/JsonTreeWriter.h"
#include "platform/Json.h"

namespace pmx {
namespace {

namespace pt = boost::property_tree;

pt::ptree Leaf(const std::string& value) { return pt::ptree(value); }

// Children go in with push_back, not put: that keeps empty and repeated names as separate children
// and takes a dot in a name literally instead of as a path separator.
pt::ptree Tree(std::initializer_list<std::pair<std::string, pt::ptree>> children) {
    pt::ptree tree;
    for (const auto& child : children) tree.push_back({child.first, child.second});
    return tree;
}

// put turns each number into text as it is stored, so the writer only sees strings. Doubles carry
// 17 significant digits, which is why 0.1 is expected as 0.10000000000000001 while 1.5 stays
// short.
pt::ptree Numbers() {
    pt::ptree tree;
    tree.put("bytes", uint64_t{1048576});
    tree.put("half", 1.5);
    tree.put("tenth", 0.1);
    tree.put("milli", 0.001);
    tree.put("third", 1.0 / 3.0);
    tree.put("zero", 0.0);
    tree.put("huge", 1e21);
    tree.put("negative", int64_t{-9});
    return tree;
}

struct WriteCase {
    const char* name;
    pt::ptree tree;
    std::string expected;
    // Whether the platform writer must give the same text (no root array, no markers).
    bool plainJson;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name for a parameter
// instead of its raw bytes.
void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.name; }

class JsonTreeWriterTest : public ::testing::TestWithParam<WriteCase> {};

TEST_P(JsonTreeWriterTest, WritesTheTreeByteForByte) {
    const WriteCase& c = GetParam();
    EXPECT_EQ(JsonTreeWriter::ToString(c.tree), c.expected);
    std::ostringstream out;
    // The prefix shows that Write appends to what the stream holds.
    out << "prefix ";
    JsonTreeWriter::Write(out, c.tree);
    EXPECT_EQ(out.str(), "prefix " + c.expected);
    if (c.plainJson) {
        std::ostringstream platform;
        Json::WritePtree(platform, c.tree);
        EXPECT_EQ(platform.str(), c.expected);
    }
    // Whatever was written parses back.
    std::istringstream in(c.expected);
    pt::ptree parsed;
    EXPECT_NO_THROW(Json::ReadPtree(in, parsed)) << c.expected;
}

// A leaf holding one of these marker texts is written as {} or []. Without a marker, an empty leaf
// below the root comes out as the string "", as the y child in NestedObjectsKeepOrder shows.
const std::string kObject = JsonTreeWriter::kEmptyObject;
const std::string kArray = JsonTreeWriter::kEmptyArray;

INSTANTIATE_TEST_SUITE_P(
    Cases, JsonTreeWriterTest,
    ::testing::Values(
        WriteCase{"EmptyRoot", pt::ptree(), "{}\n", true},
        WriteCase{"ScalarsAreStrings", Numbers(),
                  "{\"bytes\":\"1048576\",\"half\":\"1.5\",\"tenth\":\"0.10000000000000001\","
                  "\"milli\":\"0.001\",\"third\":\"0.33333333333333331\",\"zero\":\"0\","
                  "\"huge\":\"1e+21\",\"negative\":\"-9\"}\n",
                  true},
        WriteCase{"NestedObjectsKeepOrder",
                  Tree({{"z", Leaf("1")}, {"a", Tree({{"y", Leaf("")}, {"b", Leaf("2")}})}}),
                  "{\"z\":\"1\",\"a\":{\"y\":\"\",\"b\":\"2\"}}\n", true},
        WriteCase{"UnnamedChildrenAreAnArray",
                  Tree({{"list", Tree({{"", Leaf("1")}, {"", Tree({{"k", Leaf("v")}})}})}}),
                  "{\"list\":[\"1\",{\"k\":\"v\"}]}\n", true},
        WriteCase{"RootArray",
                  Tree({{"", Tree({{"a", Leaf("1")}})}, {"", Tree({{"b", Leaf("2")}})}}),
                  "[{\"a\":\"1\"},{\"b\":\"2\"}]\n", false},
        WriteCase{"MixedNamesAreAnObject", Tree({{"", Leaf("1")}, {"n", Leaf("2")}}),
                  "{\"\":\"1\",\"n\":\"2\"}\n", true},
        WriteCase{"EmptyMarkers",
                  Tree({{"o", Leaf(kObject)}, {"a", Leaf(kArray)}, {"", Leaf(kObject)}}),
                  "{\"o\":{},\"a\":[],\"\":{}}\n", false},
        WriteCase{"RootMarker", Leaf(kArray), "[]\n", false},
        WriteCase{"MarkerTextInsideAValueIsPlainText", Tree({{"o", Leaf(kObject + " ")}}),
                  "{\"o\":\"" + std::string(JsonTreeWriter::kEmptyObject) + " \"}\n", true},
        WriteCase{"Escapes",
                  Tree({{"q\"k\\", Leaf("a\"b\\c/d")},
                        {"ctl", Leaf(std::string("\n\t\r\b\f\x01\x1f\x7f", 8))},
                        {"nul", Leaf(std::string("a\0b", 3))}}),
                  "{\"q\\\"k\\\\\":\"a\\\"b\\\\c\\/d\","
                  "\"ctl\":\"\\n\\t\\r\\b\\f\\u0001\\u001F\x7f\",\"nul\":\"a\\u0000b\"}\n",
                  true},
        WriteCase{"AboveFFIsEscaped",
                  // e-acute, Greek alpha, U+1F600, in a key and a value.
                  Tree({{"\xC3\xA9\xCE\xB1", Leaf("\xC3\xA9\xCE\xB1\xF0\x9F\x98\x80")}}),
                  "{\"\xC3\xA9\\u03B1\":\"\xC3\xA9\\u03B1\\uD83D\\uDE00\"}\n", true}),
    [](const ::testing::TestParamInfo<WriteCase>& info) { return info.param.name; });

TEST(JsonTreeWriterErrorTest, UnwritableTreesThrowAndWriteNothing) {
    struct Case {
        const char* name;
        pt::ptree tree;
        bool utf8Error;
    };
    // Giving a node that has a child a value as well makes a tree with no JSON form. A marker
    // counts as a value here, so the next tree must fail in the same way.
    pt::ptree valueAndChildren = Tree({{"a", Tree({{"b", Leaf("1")}})}});
    valueAndChildren.get_child("a").put_value("x");
    pt::ptree markerWithChildren = Tree({{"a", Tree({{"b", Leaf("1")}})}});
    markerWithChildren.get_child("a").put_value(kObject);
    const Case cases[] = {
        {"ValueAndChildren", valueAndChildren, false},
        {"MarkerWithChildren", markerWithChildren, false},
        {"RootValue", Leaf("x"), false},
        {"InvalidUtf8Value", Tree({{"a", Leaf("\xC3")}}), true},
        {"InvalidUtf8Key", Tree({{"\xFF", Leaf("1")}}), true},
        {"EncodedSurrogate", Tree({{"a", Leaf("\xED\xA0\x80")}}), true},
    };
    for (const Case& c : cases) {
        std::ostringstream out;
        // Text that is not valid UTF-8 is reported by another exception type than a tree of the
        // wrong shape. The three bad texts are a lead byte without its continuation, a byte UTF-8
        // never uses, and an encoded U+D800.
        if (c.utf8Error) {
            EXPECT_THROW(JsonTreeWriter::Write(out, c.tree), std::range_error) << c.name;
        } else {
            EXPECT_THROW(JsonTreeWriter::Write(out, c.tree), pt::json_parser_error) << c.name;
        }
        // An empty stream means the error came before any output, even the opening brace.
        EXPECT_EQ(out.str(), "") << c.name;
    }
}

TEST(JsonTreeWriterErrorTest, LongTextsStayOneValidLine) {
    std::string text;
    // Each piece ends in a newline, a quote and a control byte, so escapes fall at many different
    // offsets over the whole length.
    for (int i = 0; text.size() < 1 << 20; ++i) text += "line " + std::to_string(i) + "\n\"\x01";
    const pt::ptree tree = Tree({{"text", Leaf(text)}});
    const std::string json = JsonTreeWriter::ToString(tree);
    // The first newline being the last character proves that those inside the text were escaped.
    EXPECT_EQ(json.find('\n'), json.size() - 1);
    std::istringstream in(json);
    pt::ptree parsed;
    Json::ReadPtree(in, parsed);
    EXPECT_EQ(parsed, tree);
}

}  // namespace
}  // namespace pmx
