/*
 * Checks the Path helpers as text-in, text-out functions, with one table row for each rule. The
 * expected strings fix how slashes are stripped, kept or inserted, and when the working directory
 * is put in front. A second test initialises Path and then joins names outside ASCII.
 */
#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include "platform/Path.h"

namespace pmx {
namespace {

TEST(PathTest, Helpers) {
    // Relative inputs come out absolute in some rows, so their expected text depends on where the
    // test runs: "x/y" becomes this folder plus "/x/y".
    const std::string cwd = boost::filesystem::current_path().string();
    struct Case {
        const char* name;
        std::string actual;
        std::string expected;
    } cases[] = {
        {"MakeRelative strips every leading slash", Path::MakeRelative("//a/b"), "a/b"},
        {"MakeRelative of only slashes", Path::MakeRelative("///"), ""},
        {"MakeRelative keeps relative", Path::MakeRelative("a/b"), "a/b"},
        {"Join absolute relative", Path::Join("/r", "/a/b"), "/r/a/b"},
        {"Join plain", Path::Join("/r/", "a"), "/r/a"},
        {"Join relative root", Path::Join("r", "a"), cwd + "/r/a"},
        {"Sanitize root name only", Path::Sanitize("//net"), "//net/"},
        {"Sanitize leaves others", Path::Sanitize("/a//b"), "/a//b"},
        {"Append", Path::Append("a/b", "c"), "a/b/c"},
        {"Append trailing slash", Path::Append("a/", "c"), "a/c"},
        {"Absolute", Path::Absolute("x/y"), cwd + "/x/y"},
        {"Absolute keeps absolute", Path::Absolute("/x"), "/x"},
        {"Parent", Path::Parent("/a/b/c.txt"), "/a/b"},
        {"Parent of top", Path::Parent("/a"), "/"},
        {"Leaf", Path::Leaf("/a/b/c.txt"), "c.txt"},
        {"Extension", Path::Extension("/a/run.sh"), ".sh"},
        {"Extension none", Path::Extension("/a/run"), ""},
        {"Extension last only", Path::Extension("a.tar.gz"), ".gz"},
    };
    // A failing row does not stop the loop, and the name tells which row it was.
    for (const auto& c : cases) EXPECT_EQ(c.actual, c.expected) << c.name;
}

TEST(PathTest, InitializeSucceedsAndKeepsUtf8) {
    ASSERT_TRUE(Path::Initialize());
    // The bytes must come back unchanged, with just a slash added between the two parts.
    EXPECT_EQ(Path::Append("/\xC3\xA9t\xC3\xA9", "\xE6\x96\x87"),
              "/\xC3\xA9t\xC3\xA9/\xE6\x96\x87");
}

}  // namespace
}  // namespace pmx
