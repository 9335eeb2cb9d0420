/*
 * Checks the reader that turns XML and JSON text into property trees: where attributes end up, how
 * nesting depth is measured and bounded, and how malformed input fails. The reader's depth count
 * is compared with the tree Boost's own parser builds, because a scanner that disagrees with the
 * parser would let deep input through to it. The limit tests then feed text at the bound, one
 * level above it and far beyond it.
 */
#include <sstream>

#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>
#include <gtest/gtest.h>

#include "engine/manifest/ManifestParseException.h"
#include "engine/manifest/ManifestPtreeReader.h"
#include "tests/engine/manifest/ManifestTestUtil.h"

namespace pmx {
namespace {

namespace pt = boost::property_tree;

// Lists direct children only, in tree order, so the expected vectors pin the order as well as the
// content.
std::vector<std::string> Keys(const pt::ptree& tree) {
    std::vector<std::string> keys;
    for (const auto& [key, child] : tree) keys.push_back(key + "=" + child.data());
    return keys;
}

TEST(ManifestPtreeReaderTest, MapsAttributesAfterTheChildren) {
    const pt::ptree tree =
        test::ParseXml("<r a='1'><x b='2'><y c='3'/></x><a>child</a><!--c--></r>");
    const pt::ptree& r = tree.get_child("r");
    // The attribute is repeated as a plain child behind the real ones, while Boost's attribute
    // node stays in front: a='1' becomes the last entry, "a=1".
    EXPECT_EQ(Keys(r),
              (std::vector<std::string>{"<xmlattr>=", "x=", "a=child", "<xmlcomment>=c", "a=1"}));
    EXPECT_EQ(Keys(r.get_child("x")), (std::vector<std::string>{"<xmlattr>=", "y=", "b=2"}));
    EXPECT_EQ(Keys(r.get_child("x.y")), (std::vector<std::string>{"<xmlattr>=", "c=3"}));
    // Text is kept as it stands.
    EXPECT_EQ(test::ParseXml("<r> a b </r>").get<std::string>("r"), " a b ");
}

// The element depth the XML reader really produced.
size_t TreeDepth(const pt::ptree& tree) {
    size_t depth = 0;
    for (const auto& [key, child] : tree) {
        // Boost stores attributes and comments as pseudo children, which must not add a level.
        if (key != "<xmlattr>" && key != "<xmlcomment>")
            depth = std::max(depth, 1 + TreeDepth(child));
    }
    return depth;
}

// The scanner must see every element the parser opens, however the markup hides brackets.
TEST(ManifestPtreeReaderTest, XmlDepthFollowsTheParser) {
    const char* cases[] = {
        "<a/>",
        "<a><b><c/></b></a>",
        "\xEF\xBB\xBF<a><b/></a>",
        "<?xml version='1.0'?><!-- <x><y><z> --><a><b></b></a>",
        "<a><![CDATA[<x><y><z>]]><b/></a>",
        "<a x='<b><c>' y=\"'>\"><b/></a>",
        "<a><!-->--><b><c/></b></a>",
        "<a><?pi <x><y> ?><b/></a>",
        "<?><b/>?><a><b><c/></b></a>",
        "<!DOCTYPE a [<!ELEMENT a (b)> <!ENTITY e '<x>'>]><a><b/></a>",
        "<!other [ <x ><a><b/></a>",
        "<a\"b><c'd/></a\"b>",
        "<a>text /> more <b>/</b></a>",
        "<a><b></x><c><d/></c></a>",
        "<a x = '1' y='2'  ><b  /></a  >",
        "<a>&lt;b&gt;<b/></a>",
        "<a><b/></a><c><d><e/></d></c>",
        "<a\t\n\r><b/></a>",
    };
    for (const char* c : cases) {
        std::istringstream in(c);
        pt::ptree tree;
        // Boost's parser is called directly because ReadXml would add attributes as plain
        // children, and TreeDepth would count those as levels.
        ASSERT_NO_THROW(pt::read_xml(in, tree)) << c;
        // In the case with the stray closing tag x, that tag closes b, so c sits at level 2 and d
        // at 3; both sides must give 3.
        EXPECT_EQ(ManifestPtreeReader::XmlNestingDepth(c), TreeDepth(tree)) << c;
    }
}

std::string Repeat(const std::string& s, size_t n) {
    std::string out;
    out.reserve(s.size() * n);
    for (size_t i = 0; i < n; ++i) out += s;
    return out;
}

TEST(ManifestPtreeReaderTest, RejectsDeepXmlBeforeParsing) {
    // The bound is inclusive: `limit` open elements pass, one more is refused.
    const size_t limit = ManifestPtreeReader::kMaxNestingDepth;
    EXPECT_NO_THROW(test::ParseXml(Repeat("<a>", limit) + Repeat("</a>", limit)));
    EXPECT_THROW(test::ParseXml(Repeat("<a>", limit + 1) + Repeat("</a>", limit + 1)),
                 ManifestParseException);
    // Deep enough to overflow any stack if it reached the recursive parser, closed or not.
    EXPECT_THROW(test::ParseXml(Repeat("<a>", 1000000)), ManifestParseException);
    EXPECT_THROW(test::ParseXml(Repeat("<a x='1'>", 300000) + Repeat("</a>", 300000)),
                 ManifestParseException);
}

TEST(ManifestPtreeReaderTest, RejectsDeepJsonBeforeParsing) {
    const size_t limit = ManifestPtreeReader::kMaxNestingDepth;
    pt::ptree tree;
    // The tree is captured by reference so that the last successful parse can be inspected
    // afterwards.
    auto parse = [&tree](const std::string& text) {
        std::stringstream in(text);
        ManifestPtreeReader::ReadJson(in, tree);
    };
    EXPECT_NO_THROW(parse(Repeat("[", limit) + Repeat("]", limit)));
    EXPECT_THROW(parse(Repeat("[", limit + 1) + Repeat("]", limit + 1)), ManifestParseException);
    EXPECT_THROW(parse(Repeat("[", 1000000)), ManifestParseException);
    EXPECT_THROW(parse(Repeat("{\"a\":", 500000) + "1" + Repeat("}", 500000)),
                 ManifestParseException);
    // Brackets inside strings do not count.
    EXPECT_NO_THROW(parse("{\"a\":\"" + Repeat("[{", 1000) + "\\\"\"}"));
    // The escaped quote is part of the value and must not end the string for the bracket count.
    EXPECT_EQ(tree.get<std::string>("a"), Repeat("[{", 1000) + "\"");
}

TEST(ManifestPtreeReaderTest, MalformedDocumentsAreParseErrors) {
    const char* xml[] = {"plain text", "<a>", "<a></b", "<a x=1/>", "</a>", "<a><!-- </a>"};
    for (const char* c : xml) EXPECT_THROW(test::ParseXml(c), ManifestParseException) << c;
    // After a NUL byte the parser sees nothing: the rest does not count.
    EXPECT_NO_THROW(test::ParseXml(std::string("<a/>\0<b>", 8)));
    // The explicit length 11 keeps the bytes behind the NUL in the string; counting them would
    // give 2, for c inside b, instead of 1.
    EXPECT_EQ(ManifestPtreeReader::XmlNestingDepth(std::string("<a/>\0<b><c>", 11)), 1u);
}

}  // namespace
}  // namespace pmx
