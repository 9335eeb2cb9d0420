/*
 * Checks how a node list document becomes a list of download nodes, and what a node then reports
 * and writes. Small helpers build the XML as strings, ReadXmlInto parses it and hands the tree to
 * a fresh manifest, and the tests compare the resulting nodes or expect a ManifestParseException.
 * The tables cover weights, schemes and paths, including the defaults for absent values and the
 * cases where one bad node makes the whole list fail. The last test follows a single node through
 * its statistics, its written form and a copy with other statistics.
 */
#include <limits>

#include <boost/property_tree/ptree.hpp>
#include <gtest/gtest.h>

#include "engine/manifest/ManifestParseException.h"
#include "engine/manifest/StandardNodeListManifest.h"
#include "engine/manifest/StandardNodeManifest.h"
#include "engine/statistics/NodeStatistics.h"
#include "http/Status.h"
#include "tests/engine/manifest/ManifestTestUtil.h"

namespace pmx {
namespace {

std::string Node(const std::string& id, const std::string& host, const std::string& more = "") {
    return "<NodeInfo><NodeId>" + id + "</NodeId><Host>" + host + "</Host>" + more + "</NodeInfo>";
}

// The namespace attribute on the root ends up in the tree as one more child of the list, so each
// document built here also checks that the manifest passes over entries that are not nodes.
std::string List(const std::string& nodes) {
    return "<?xml version='1.0' encoding='utf-8'?><ArrayOfNodeInfo xmlns:xsi='x'>" + nodes +
           "</ArrayOfNodeInfo>";
}

std::string Weight(const std::string& w) { return "<Weight>" + w + "</Weight>"; }

TEST(NodeListManifestTest, ReadsNodesInOrder) {
    StandardNodeListManifest list;
    test::ReadXmlInto(List(Node("n1", "a.example", "<Path>files</Path>" + Weight("3")) +
                           "<!-- spare --><Other/>" + Node("n2", "b.example:8080")),
                      list);
    // The comment and the Other element between the nodes are skipped without failing the list.
    ASSERT_EQ(list.Nodes().size(), 2u);
    const auto& first = *list.Nodes()[0];
    EXPECT_EQ(first.Id(), "n1");
    EXPECT_EQ(first.Host(), "a.example");
    EXPECT_EQ(first.Path(), "/files/");
    EXPECT_EQ(first.Weight(), 3u);
    EXPECT_NE(first.Stats(), nullptr);
    const auto& second = *list.Nodes()[1];
    EXPECT_EQ(second.Host(), "b.example:8080");
    // The second node names neither path nor weight, so these are the defaults.
    EXPECT_EQ(second.Path(), "/packages/");
    EXPECT_EQ(second.Weight(), 1u);
    // Each node owns its statistics, so requests counted for one do not show up in another.
    EXPECT_NE(first.Stats(), second.Stats());
    EXPECT_EQ(NodeListManifest::TotalWeight(list.Nodes()), 4u);
}

TEST(NodeListManifestTest, WeightsAndRejections) {
    // A zero weight drops the node, unless all weights are zero, in which case each node stays
    // with weight 1. Text that does not convert to an unsigned 64-bit number also counts as 1,
    // including "-2" and the too large 99999999999999999999. Two weights of 9223372036854775808
    // add up to 2^64, which is 0 in 64-bit arithmetic, so a wrapping sum would make that list look
    // like an all-zero one and keep node c.
    const struct {
        const char* name;
        std::string xml;
        std::vector<std::string> ids;  // empty: rejected
        std::vector<uint64_t> weights;
    } cases[] = {
        {"all zero keeps every node at 1",
         List(Node("a", "h", Weight("0")) + Node("b", "h", Weight("0"))),
         {"a", "b"},
         {1, 1}},
        {"zeros dropped",
         List(Node("a", "h", Weight("0")) + Node("b", "h", Weight("3")) +
              Node("c", "h", Weight("0"))),
         {"b"},
         {3}},
        {"unconvertible weight is 1",
         List(Node("a", "h", Weight("heavy")) + Node("b", "h", Weight("-2")) +
              Node("c", "h", Weight("")) + Node("d", "h", Weight("99999999999999999999"))),
         {"a", "b", "c", "d"},
         {1, 1, 1, 1}},
        {"padded weight", List(Node("a", "h", Weight(" 7 "))), {"a"}, {7}},
        {"weights summing past 64 bits keep their nodes",
         List(Node("a", "h", Weight("9223372036854775808")) +
              Node("b", "h", Weight("9223372036854775808")) + Node("c", "h", Weight("0"))),
         {"a", "b"},
         {9223372036854775808ull, 9223372036854775808ull}},
        {"weight as attribute", List("<NodeInfo NodeId='a' Host='h' Weight='5'/>"), {"a"}, {5}},
        {"no nodes", List("<Other/>"), {}, {}},
        {"empty list", List(""), {}, {}},
        {"wrong root", "<Nodes>" + Node("a", "h") + "</Nodes>", {}, {}},
        {"missing host", List("<NodeInfo><NodeId>a</NodeId></NodeInfo>"), {}, {}},
        {"empty host", List(Node("a", "")), {}, {}},
        {"empty id", List(Node("", "h")), {}, {}},
        {"one bad node fails the list", List(Node("a", "h") + Node("b", "")), {}, {}},
    };
    for (const auto& c : cases) {
        StandardNodeListManifest list;
        // An empty `ids` can stand for rejection because a list that yields no nodes is itself an
        // error.
        if (c.ids.empty()) {
            EXPECT_THROW(test::ReadXmlInto(c.xml, list), ManifestParseException) << c.name;
            continue;
        }
        ASSERT_NO_THROW(test::ReadXmlInto(c.xml, list)) << c.name;
        std::vector<std::string> ids;
        std::vector<uint64_t> weights;
        for (const auto& node : list.Nodes()) {
            ids.push_back(node->Id());
            weights.push_back(node->Weight());
        }
        EXPECT_EQ(ids, c.ids) << c.name;
        EXPECT_EQ(weights, c.weights) << c.name;
    }
}

// A node list that names no scheme reads as before; a scheme other than http or https makes the
// whole list unusable rather than a node fetched some other way.
TEST(NodeListManifestTest, SchemeIsHttpByDefaultHttpsWhenNamedAndNothingElse) {
    const struct {
        const char* name;
        std::string xml;
        std::vector<std::string> schemes;  // empty: rejected
    } cases[] = {
        {"none named", List(Node("a", "h")), {"http"}},
        {"http named", List(Node("a", "h", "<Scheme>http</Scheme>")), {"http"}},
        {"https beside a plain node",
         List(Node("a", "h", "<Scheme>https</Scheme>") + Node("b", "h")),
         {"https", "http"}},
        {"https as attribute", List("<NodeInfo NodeId='a' Host='h' Scheme='https'/>"), {"https"}},
        {"bogus", List(Node("a", "h", "<Scheme>ftp</Scheme>")), {}},
        {"upper case", List(Node("a", "h", "<Scheme>HTTPS</Scheme>")), {}},
        {"empty", List(Node("a", "h", "<Scheme></Scheme>")), {}},
        {"one bogus node fails the list",
         List(Node("a", "h") + Node("b", "h", "<Scheme>gopher</Scheme>")),
         {}},
    };
    for (const auto& c : cases) {
        StandardNodeListManifest list;
        if (c.schemes.empty()) {
            EXPECT_THROW(test::ReadXmlInto(c.xml, list), ManifestParseException) << c.name;
            continue;
        }
        ASSERT_NO_THROW(test::ReadXmlInto(c.xml, list)) << c.name;
        std::vector<std::string> schemes;
        for (const auto& node : list.Nodes()) {
            schemes.push_back(node->Scheme());
            // A node rebuilt around other statistics has to keep its scheme, or an https node
            // would turn into a plain one.
            EXPECT_EQ(node->WrapStats(std::make_shared<NodeStatistics>())->Scheme(), node->Scheme())
                << c.name;
        }
        EXPECT_EQ(schemes, c.schemes) << c.name;
    }
}

TEST(NodeListManifestTest, TotalWeightSaturates) {
    StandardNodeListManifest list;
    test::ReadXmlInto(
        List(Node("a", "h", Weight("18446744073709551615")) + Node("b", "h", Weight("2"))), list);
    // 18446744073709551615 + 2 would wrap to 1; the sum stops at the maximum instead.
    EXPECT_EQ(NodeListManifest::TotalWeight(list.Nodes()), std::numeric_limits<uint64_t>::max());
}

TEST(NodeListManifestTest, PathsAreNormalised) {
    // The result has exactly one slash at each end, and a lone slash is not doubled. A path that
    // is present but empty gives "/", unlike an absent one, which gives "/packages/".
    const struct {
        const char* path;
        const char* expected;
    } cases[] = {
        {"packages", "/packages/"},
        {"/p", "/p/"},
        {"p/", "/p/"},
        {"/p/", "/p/"},
        {"", "/"},
        {"/", "/"},
        {"a/b", "/a/b/"},
    };
    for (const auto& c : cases) {
        // Checked twice, on the function alone and through a parsed document, so that a reader
        // that skips the normalisation is noticed.
        EXPECT_EQ(StandardNodeManifest::NormalizePath(c.path), c.expected) << c.path;
        StandardNodeListManifest list;
        test::ReadXmlInto(List(Node("a", "h", std::string("<Path>") + c.path + "</Path>")), list);
        EXPECT_EQ(list.Nodes().at(0)->Path(), c.expected) << c.path;
    }
}

TEST(NodeListManifestTest, WriteAndWrapStats) {
    StandardNodeListManifest list;
    test::ReadXmlInto(List(Node("id1", "a.example", "<Path>/p/</Path>" + Weight("4"))), list);
    const auto node = list.Nodes().at(0);
    // 2000 in 1000 ms has to come out below as an average speed of 2000, so the figure is per
    // second.
    http::Status status(http::State::Success, 2000);
    status.requestTimeMs = 1000;
    node->Stats()->AddRequest(status);

    boost::property_tree::ptree tree;
    node->Write(tree);
    EXPECT_EQ(tree.get<std::string>("Node"), "a.example");
    EXPECT_EQ(tree.get<std::string>("Path"), "/p/");
    EXPECT_EQ(tree.get<std::string>("Weight"), "4");
    EXPECT_EQ(tree.get<std::string>("Requests"), "1");
    // The spaces are part of a single key; only a dot separates levels in a property tree path.
    EXPECT_EQ(tree.get<std::string>("Average Request Speed"), "2000");
    EXPECT_EQ(tree.front().first, "Node");
    EXPECT_EQ(tree.count("Scheme"), 0u) << "a plain node writes what it always wrote";

    const auto other = std::make_shared<NodeStatistics>();
    // The copy takes over id, host, path and weight but points at the statistics passed in; the
    // original keeps its own, with the one request recorded above.
    const auto wrapped = node->WrapStats(other);
    EXPECT_EQ(wrapped->Id(), "id1");
    EXPECT_EQ(wrapped->Host(), "a.example");
    EXPECT_EQ(wrapped->Path(), "/p/");
    EXPECT_EQ(wrapped->Weight(), 4u);
    EXPECT_EQ(wrapped->Stats(), other);
    EXPECT_EQ(node->Stats()->GetIncrementalMetrics().numRequests, 1u);
    // This works only if WrapStats returns an object already owned by a shared_ptr; otherwise
    // shared_from_this throws.
    EXPECT_EQ(wrapped->shared_from_this(), wrapped);

    StandardNodeListManifest secure;
    test::ReadXmlInto(List(Node("id2", "b.example", "<Scheme>https</Scheme>")), secure);
    boost::property_tree::ptree secureTree;
    secure.Nodes().at(0)->Write(secureTree);
    // The scheme is written for https only; the http node above leaves the key out.
    EXPECT_EQ(secureTree.get<std::string>("Scheme"), "https");
    EXPECT_EQ(secureTree.get<std::string>("Node"), "b.example");
}

}  // namespace
}  // namespace pmx
