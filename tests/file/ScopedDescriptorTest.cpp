#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>

#include "file/posix/ScopedDescriptor.h"
#include "tests/file/FileTestSupport.h"

namespace pmx::file::posix {
namespace {

namespace fs = std::filesystem;
using test::TempFolder;

// How an operation ended: refusals by a link or a file in the way may be reported as either
// ELOOP or ENOTDIR, depending on the call; both mean that nothing was followed.
enum class Result { Done, Refused, Missing, Other };

Result Classify(bool done) {
    if (done) return Result::Done;
    if (errno == ELOOP || errno == ENOTDIR) return Result::Refused;
    return errno == ENOENT ? Result::Missing : Result::Other;
}

const char* Name(Result result) {
    switch (result) {
        case Result::Done:
            return "done";
        case Result::Refused:
            return "refused";
        case Result::Missing:
            return "missing";
        case Result::Other:
            break;
    }
    return "other";
}

// A root holding folder/file, folder/inner/, folder/out (a link to the outside folder) and
// escape (a link to the outside folder); the outside folder holds file.
struct Sandbox {
    Sandbox() {
        temp.Write("root/folder/file", "inside");
        temp.Write("outside/file", "outside");
        fs::create_directory(temp / "root/folder/inner");
        fs::create_directory_symlink(temp / "outside", temp / "root/escape");
        fs::create_directory_symlink(temp / "outside", temp / "root/folder/out");
        root = ScopedDescriptor::OpenFolder(temp / "root");
    }

    bool Exists(const std::string& relative) const {
        std::error_code ignored;
        return fs::exists(fs::symlink_status(temp / relative, ignored));
    }

    TempFolder temp;
    ScopedDescriptor root;
};

struct Case {
    const char* operation;  // open, make, remove, remove-tree, rename (to "moved" in the root)
    std::vector<std::string> parts;
    Result result;
    std::vector<std::string> present;  // afterwards, relative to the temporary folder
    std::vector<std::string> absent;
};

Result RunCase(const ScopedDescriptor& root, const Case& c) {
    const std::string operation = c.operation;
    errno = 0;
    if (operation == "open") return Classify(bool(root.OpenBelow(c.parts, O_RDONLY)));
    if (operation == "make") return Classify(bool(root.MakeFolders(c.parts, 0755)));
    const ScopedDescriptor parent =
        root.FolderBelow(std::vector<std::string>(c.parts.begin(), c.parts.end() - 1));
    if (!parent) return Classify(false);
    const std::string& leaf = c.parts.back();
    if (operation == "remove") return Classify(parent.Remove(leaf));
    if (operation == "remove-tree") return Classify(parent.RemoveTree(leaf));
    if (operation == "rename") return Classify(parent.Rename(leaf, root, "moved"));
    ADD_FAILURE() << "unknown operation " << operation;
    return Result::Other;
}

TEST(ScopedDescriptorTest, OperationsBelowAFolderNeverFollowALink) {
    const Case cases[] = {
        {"open", {"folder", "file"}, Result::Done, {}, {}},
        {"open", {"escape", "file"}, Result::Refused, {}, {}},
        {"open", {"escape"}, Result::Refused, {}, {}},
        {"open", {"folder", "file", "x"}, Result::Refused, {}, {}},
        {"open", {"folder", "none"}, Result::Missing, {}, {}},
        {"make", {"new", "deeper"}, Result::Done, {"root/new/deeper"}, {}},
        {"make", {"folder", "inner"}, Result::Done, {"root/folder/file"}, {}},
        {"make", {"escape", "x"}, Result::Refused, {}, {"outside/x"}},
        {"make", {"escape"}, Result::Refused, {"root/escape"}, {}},
        {"make", {"folder", "out", "x"}, Result::Refused, {}, {"outside/x"}},
        {"make", {"folder", "file"}, Result::Refused, {"root/folder/file"}, {}},
        {"make", {"folder", "file", "x"}, Result::Refused, {}, {}},
        {"remove", {"folder", "file"}, Result::Done, {}, {"root/folder/file"}},
        {"remove", {"escape", "file"}, Result::Refused, {"outside/file"}, {}},
        {"remove", {"escape"}, Result::Done, {"outside/file"}, {"root/escape"}},
        {"remove", {"folder", "inner"}, Result::Other, {"root/folder/inner"}, {}},
        {"remove-tree", {"folder"}, Result::Done, {"outside/file"}, {"root/folder"}},
        {"remove-tree", {"escape"}, Result::Done, {"outside/file"}, {"root/escape"}},
        {"remove-tree", {"none"}, Result::Done, {}, {}},
        {"remove-tree", {"escape", "file"}, Result::Refused, {"outside/file"}, {}},
        {"rename", {"folder", "file"}, Result::Done, {"root/moved"}, {"root/folder/file"}},
        {"rename", {"escape", "file"}, Result::Refused, {"outside/file"}, {"root/moved"}},
        {"rename", {"folder", "none"}, Result::Missing, {}, {"root/moved"}},
    };
    for (const Case& c : cases) {
        const Sandbox sandbox;
        ASSERT_TRUE(sandbox.root);
        std::string what = std::string(c.operation);
        for (const auto& part : c.parts) what += " " + part;
        EXPECT_STREQ(Name(c.result), Name(RunCase(sandbox.root, c))) << what;
        for (const auto& path : c.present) {
            EXPECT_TRUE(sandbox.Exists(path)) << what << ": " << path;
        }
        for (const auto& path : c.absent) {
            EXPECT_FALSE(sandbox.Exists(path)) << what << ": " << path;
        }
    }
}

TEST(ScopedDescriptorTest, MakeFolderTellsWhetherItCreated) {
    const Sandbox sandbox;
    bool created = false;
    EXPECT_TRUE(sandbox.root.MakeFolder("fresh", 0700, &created));
    EXPECT_TRUE(created);
    EXPECT_EQ(fs::perms(0700),
              fs::status(sandbox.temp / "root/fresh").permissions() & fs::perms::all);
    EXPECT_TRUE(sandbox.root.MakeFolder("fresh", 0755, &created));
    EXPECT_FALSE(created);
    EXPECT_FALSE(sandbox.root.MakeFolder("escape", 0755, &created));
    EXPECT_FALSE(created);
}

TEST(ScopedDescriptorTest, NamesListsAFolderAgainAndAgain) {
    const Sandbox sandbox;
    const ScopedDescriptor folder = sandbox.root.FolderBelow({"folder"});
    ASSERT_TRUE(folder);
    const std::vector<std::string> expected{"file", "inner", "out"};
    for (int time = 0; time < 2; ++time) {
        std::vector<std::string> names;
        ASSERT_TRUE(folder.Names(names));
        EXPECT_EQ(expected, names) << "listing " << time;
    }
    struct stat status {};
    ASSERT_TRUE(folder.Status("out", status));
    EXPECT_TRUE(S_ISLNK(status.st_mode));
    EXPECT_EQ((sandbox.temp / "outside"), folder.LinkTarget("out"));
    errno = 0;
    EXPECT_EQ("", folder.LinkTarget("file"));
    EXPECT_EQ(EINVAL, errno);
}

TEST(ScopedDescriptorTest, OnlyARootIsReachedThroughALink) {
    const Sandbox sandbox;
    EXPECT_FALSE(ScopedDescriptor::OpenFolder(sandbox.temp / "root/escape"));
    const ScopedDescriptor root = ScopedDescriptor::OpenRoot(sandbox.temp / "root/escape");
    ASSERT_TRUE(root);
    EXPECT_TRUE(root.OpenBelow({"file"}, O_RDONLY));
}

TEST(ScopedDescriptorTest, CloseReportsOnceAndLeavesNothingToClose) {
    const Sandbox sandbox;
    ScopedDescriptor file = sandbox.root.OpenBelow({"folder", "file"}, O_RDONLY);
    ASSERT_TRUE(file);
    EXPECT_TRUE(file.Close());
    EXPECT_FALSE(file);
}

}  // namespace
}  // namespace pmx::file::posix
