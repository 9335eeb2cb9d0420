/*
 * Checks that property trees pass through Json as compact JSON with UTF-8 on both sides. Write and
 * Read wrap the two stream calls so that a test can compare plain strings or trees, and the
 * exceptions they let through are checked as well.
 */
#include <sstream>
#include <stdexcept>

#include <boost/property_tree/json_parser.hpp>
#include <gtest/gtest.h>

#include "platform/Json.h"

namespace pmx {
namespace {

namespace pt = boost::property_tree;

std::string Write(const pt::ptree& tree) {
    std::ostringstream out;
    Json::WritePtree(out, tree);
    return out.str();
}

pt::ptree Read(const std::string& text) {
    std::istringstream in(text);
    pt::ptree tree;
    Json::ReadPtree(in, tree);
    return tree;
}

TEST(JsonTest, WritesLatin1AsUtf8AndEscapesAboveFF) {
    pt::ptree tree;
    // e-acute, Greek alpha, U+1F600.
    tree.put("v", "\xC3\xA9\xCE\xB1\xF0\x9F\x98\x80");
    // U+00E9 is not above FF, so its two bytes stay raw. U+1F600 does not fit in 16 bits: less
    // 0x10000 it is 0xF600, which splits into D83D and DE00.
    EXPECT_EQ(Write(tree), "{\"v\":\"\xC3\xA9\\u03B1\\uD83D\\uDE00\"}\n");
}

TEST(JsonTest, WritesCompactWithOneTrailingLineFeedAndAppends) {
    pt::ptree tree;
    tree.put("a.b", "1");
    tree.put("c", "x\"y");
    std::ostringstream out;
    out << "[prefix] ";
    Json::WritePtree(out, tree);
    EXPECT_EQ(out.str(), "[prefix] {\"a\":{\"b\":\"1\"},\"c\":\"x\\\"y\"}\n");
}

TEST(JsonTest, ReadsEscapesAndRawUtf8BackToUtf8) {
    const pt::ptree tree =
        Read("{\"k\\u00e9\":\"\\u03b1\\ud83d\\ude00\",\"raw\":\"\xCE\xB1\",\"n\":[1,2]}");
    EXPECT_EQ(tree.get<std::string>("k\xC3\xA9"), "\xCE\xB1\xF0\x9F\x98\x80");
    EXPECT_EQ(tree.get<std::string>("raw"), "\xCE\xB1");
    // Array elements are children of "n", and numbers are kept as text, hence "2" below.
    ASSERT_EQ(tree.get_child("n").size(), 2u);
    EXPECT_EQ(tree.get_child("n").back().second.data(), "2");
}

TEST(JsonTest, RoundTripKeepsTheTree) {
    pt::ptree tree;
    // The "e" is written \x65 because a hex escape takes every hex digit after it and would
    // swallow a plain e.
    tree.put("name", "Gr\xC3\xBC\xC3\x9F\x65 \xE4\xB8\xAD\xE6\x96\x87");
    tree.put("nested.deep.value", "ctrl\x01\ttab");
    EXPECT_EQ(Read(Write(tree)), tree);
}

TEST(JsonTest, ErrorsPropagate) {
    EXPECT_THROW(Read("{\"a\":"), pt::json_parser_error);
    EXPECT_THROW(Read("not json"), pt::json_parser_error);
    EXPECT_THROW(Read("{\"a\":\"\xFF\"}"), std::range_error);
    pt::ptree bad;
    bad.put("a", "\xC3");
    std::ostringstream out;
    EXPECT_THROW(Json::WritePtree(out, bad), std::range_error);
}

}  // namespace
}  // namespace pmx
