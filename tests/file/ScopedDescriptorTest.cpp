/*
 * Drives file and folder operations made relative to an open root descriptor, over a temporary
 * tree with links planted that lead out of it. Each table row goes through RunCase, which picks
 * the call by name, and Outcome, which turns success or errno into one word; the tree is then
 * checked for what must have survived or gone. Since a failure is judged from errno alone, the
 * call that failed must be the last one to have set it. The later tests use the same tree for
 * single calls: creating, listing, opening a root and closing.
 */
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

// How an operation ended: "done", "refused" (ELOOP or ENOTDIR: a link or a file in the way,
// reported either way depending on the call; both mean that nothing was followed), "missing"
// (ENOENT) or "other".
std::string Outcome(bool done) {
    // errno is looked at only after a failure, because a call that succeeds may leave an old value
    // in it.
    if (done) return "done";
    if (errno == ELOOP || errno == ENOTDIR) return "refused";
    // Other errors share one word, such as the one from Remove on folder/inner, which is a folder
    // and not a file.
    return errno == ENOENT ? "missing" : "other";
}

// A root holding folder/file, folder/inner/, folder/out (a link to the outside folder) and
// escape (a link to the outside folder); the outside folder holds file.
struct Sandbox {
    // create_directory makes a single level, so the files are written first and bring root/folder
    // and outside into being. The root is opened once it exists.
    Sandbox() {
        temp.Write("root/folder/file", "inside");
        temp.Write("outside/file", "outside");
        fs::create_directory(temp / "root/folder/inner");
        fs::create_directory_symlink(temp / "outside", temp / "root/escape");
        fs::create_directory_symlink(temp / "outside", temp / "root/folder/out");
        root = ScopedDescriptor::OpenFolder(temp / "root");
    }

    // symlink_status looks at the entry itself, so a link counts as present whatever it leads to.
    // The error code keeps a missing parent from throwing, as after remove-tree has taken
    // root/folder away.
    bool Exists(const std::string& relative) const {
        std::error_code ignored;
        return fs::exists(fs::symlink_status(temp / relative, ignored));
    }

    TempFolder temp;
    ScopedDescriptor root;
};

// Both path lists are checked after refused calls too; an empty list checks nothing.
struct Case {
    const char* operation;  // open, make, remove, remove-tree, rename (to "moved" in the root)
    std::vector<std::string> parts;
    const char* outcome;
    std::vector<std::string> present;  // afterwards, relative to the temporary folder
    std::vector<std::string> absent;
};

// The removing and renaming calls act on a name inside an open parent: FolderBelow walks all parts
// but the last, and the last is the leaf. So {"escape"} acts on the link itself, while {"escape",
// "file"} already fails in FolderBelow. Those calls need at least one part.
std::string RunCase(const ScopedDescriptor& root, const Case& c) {
    const std::string operation = c.operation;
    // Clears what building the tree may have left, so that Outcome sees an error of this call.
    errno = 0;
    if (operation == "open") return Outcome(bool(root.OpenBelow(c.parts, O_RDONLY)));
    if (operation == "make") return Outcome(bool(root.MakeFolders(c.parts, 0755)));
    // With a single part the list is empty and the parent is the root itself.
    const ScopedDescriptor parent =
        root.FolderBelow(std::vector<std::string>(c.parts.begin(), c.parts.end() - 1));
    if (!parent) return Outcome(false);
    const std::string& leaf = c.parts.back();
    if (operation == "remove") return Outcome(parent.Remove(leaf));
    if (operation == "remove-tree") return Outcome(parent.RemoveTree(leaf));
    if (operation == "rename") return Outcome(parent.Rename(leaf, root, "moved"));
    ADD_FAILURE() << "unknown operation " << operation;
    return "other";
}

TEST(ScopedDescriptorTest, OperationsBelowAFolderNeverFollowALink) {
    const Case cases[] = {
        {"open", {"folder", "file"}, "done", {}, {}},
        {"open", {"escape", "file"}, "refused", {}, {}},
        {"open", {"escape"}, "refused", {}, {}},
        {"open", {"folder", "file", "x"}, "refused", {}, {}},
        {"open", {"folder", "none"}, "missing", {}, {}},
        {"make", {"new", "deeper"}, "done", {"root/new/deeper"}, {}},
        {"make", {"folder", "inner"}, "done", {"root/folder/file"}, {}},
        {"make", {"escape", "x"}, "refused", {}, {"outside/x"}},
        {"make", {"escape"}, "refused", {"root/escape"}, {}},
        {"make", {"folder", "out", "x"}, "refused", {}, {"outside/x"}},
        {"make", {"folder", "file"}, "refused", {"root/folder/file"}, {}},
        {"make", {"folder", "file", "x"}, "refused", {}, {}},
        {"remove", {"folder", "file"}, "done", {}, {"root/folder/file"}},
        {"remove", {"escape", "file"}, "refused", {"outside/file"}, {}},
        {"remove", {"escape"}, "done", {"outside/file"}, {"root/escape"}},
        {"remove", {"folder", "inner"}, "other", {"root/folder/inner"}, {}},
        {"remove-tree", {"folder"}, "done", {"outside/file"}, {"root/folder"}},
        {"remove-tree", {"escape"}, "done", {"outside/file"}, {"root/escape"}},
        {"remove-tree", {"none"}, "done", {}, {}},
        {"remove-tree", {"escape", "file"}, "refused", {"outside/file"}, {}},
        {"rename", {"folder", "file"}, "done", {"root/moved"}, {"root/folder/file"}},
        {"rename", {"escape", "file"}, "refused", {"outside/file"}, {"root/moved"}},
        {"rename", {"folder", "none"}, "missing", {}, {"root/moved"}},
    };
    for (const Case& c : cases) {
        // Rows delete and move things, so each gets a tree of its own.
        const Sandbox sandbox;
        ASSERT_TRUE(sandbox.root);
        std::string what = std::string(c.operation);
        for (const auto& part : c.parts) what += " " + part;
        EXPECT_EQ(c.outcome, RunCase(sandbox.root, c)) << what;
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
    // The flag is true after the first call, so the second shows that it is written back to false
    // for a folder that was already there.
    bool created = false;
    EXPECT_TRUE(sandbox.root.MakeFolder("fresh", 0700, &created));
    EXPECT_TRUE(created);
    // 0700 has no group or other bits for a usual umask to clear, so the mode can be compared
    // exactly.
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
    // A directory's read position belongs to the open descriptor, so a second listing comes out
    // empty unless reading starts over from the beginning.
    for (int time = 0; time < 2; ++time) {
        std::vector<std::string> names;
        ASSERT_TRUE(folder.Names(names));
        EXPECT_EQ(expected, names) << "listing " << time;
    }
    struct stat status {};
    ASSERT_TRUE(folder.Status("out", status));
    EXPECT_TRUE(S_ISLNK(status.st_mode));
    EXPECT_EQ((sandbox.temp / "outside"), folder.LinkTarget("out"));
    // Reading the target of something that is no link fails with EINVAL; clearing errno first ties
    // the value to this call.
    errno = 0;
    EXPECT_EQ("", folder.LinkTarget("file"));
    EXPECT_EQ(EINVAL, errno);
}

// The same link is refused by OpenFolder and followed by OpenRoot. The file then found below it is
// outside/file.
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
    // An object that kept the number after Close would close it again when destroyed, and by then
    // it could belong to another open file.
    EXPECT_FALSE(file);
}

}  // namespace
}  // namespace pmx::file::posix
