/*
 * Drives posix::FilesystemImpl against real files in a temporary folder and checks both its
 * answers and what is left on disk. Most tests prepare entries with TempFolder or std::filesystem,
 * call the implementation, and compare the exception's short name from Outcome with the expected
 * one. Tables of cases share one folder, so they either clean up after each row or rely on rows
 * that do not disturb each other. Two tests reach beyond that folder: one changes an environment
 * variable for a moment, and one drops privileges in a forked child.
 */
#include <algorithm>
#include <filesystem>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "file/DirectoryIterator.h"
#include "file/OperationContext.h"
#include "file/SharedFile.h"
#include "file/posix/FilesystemImpl.h"
#include "tests/file/FileTestSupport.h"

namespace pmx::file {
namespace {

namespace fs = std::filesystem;
using test::Outcome;
using test::TempFolder;

// As an upper bound this leaves the window open to the largest offset; one test also uses it as a
// lower bound that cannot be reached.
constexpr uint64_t kWhole = std::numeric_limits<uint64_t>::max();

// GoogleTest builds a new fixture for each test, so each one starts with an empty folder, which
// TempFolder removes again at the end.
class FilesystemTest : public ::testing::Test {
protected:
    // Every path under the temporary folder, relative to it.
    std::set<std::string> Listing() const {
        // A set, because directory iteration has no defined order. Folders are listed as well as
        // files, so a folder left behind shows up in a comparison. Links to folders are listed but
        // not entered.
        std::set<std::string> paths;
        for (const auto& entry : fs::recursive_directory_iterator(temp_.Path())) {
            paths.insert(fs::relative(entry.path(), temp_.Path()).string());
        }
        return paths;
    }

    TempFolder temp_;
    posix::FilesystemImpl fs_;
};

// Deleting the target may empty its folder, and then that folder's parent. In the first case b
// goes and then a, but R stays although it is empty too.
TEST_F(FilesystemTest, DeleteSharedFileRemovesEmptiedFoldersButNeverTheRoot) {
    const struct {
        const char* name;
        std::vector<std::string> files;
        std::string target;
        bool deleted;
        // Paths relative to the temporary folder, not to R, so that R itself appears and its
        // survival is checked in every row.
        std::set<std::string> remaining;
    } cases[] = {
        {"all folders emptied", {"R/a/b/x.bin"}, "a/b/x.bin", true, {"R"}},
        {"stops at a folder with a file",
         {"R/a/b/x.bin", "R/a/keep"},
         "a/b/x.bin",
         true,
         {"R", "R/a", "R/a/keep"}},
        {"a hidden entry counts",
         {"R/a/b/x.bin", "R/a/.hidden"},
         "a/b/x.bin",
         true,
         {"R", "R/a", "R/a/.hidden"}},
        {"file directly under the root", {"R/x.bin"}, "x.bin", true, {"R"}},
        {"leading slash and dots stay under the root", {"R/a/x.bin"}, "/./a//x.bin", true, {"R"}},
        {"missing file", {"R/a/keep"}, "a/x.bin", false, {"R", "R/a", "R/a/keep"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& file : c.files) temp_.Write(file, "data");
        EXPECT_EQ(fs_.DeleteSharedFile(temp_ / "R", c.target, true), c.deleted);
        EXPECT_EQ(Listing(), c.remaining);
        // Each row needs a fresh R: anything left from the row before would appear in the next
        // listing.
        fs::remove_all(temp_ / "R");
    }
}

TEST_F(FilesystemTest, DeleteSharedFileRefusesPathsThatNameTheRootOrLeaveIt) {
    temp_.Write("R/keep", "");
    temp_.Write("outside", "");
    // The last two paths both resolve to the existing file outside, so they would find something
    // to delete if they were followed. The first three name R itself.
    for (const std::string relative : {"", "/", ".", "../outside", "a/../../outside"}) {
        EXPECT_EQ(Outcome([&] { fs_.DeleteSharedFile(temp_ / "R", relative, false); }), "BadPath")
            << relative;
    }
    EXPECT_EQ(Listing(), (std::set<std::string>{"R", "R/keep", "outside"}));
}

// A folder of the destination swapped for a link to elsewhere: a cancelled transfer's deletion
// must not reach through it.
TEST_F(FilesystemTest, DeleteSharedFileNeverFollowsALinkBelowTheRoot) {
    temp_.Write("outside/x.bin", "keep");
    temp_.Write("R/keep", "");
    // With this link R/a/x.bin resolves to outside/x.bin, so an ordinary delete by path would
    // succeed and remove the wrong file.
    fs::create_directory_symlink(temp_ / "outside", temp_ / "R/a");
    EXPECT_EQ(Outcome([&] { fs_.DeleteSharedFile(temp_ / "R", "a/x.bin", true); }), "BadPath");
    EXPECT_EQ(temp_.Read("outside/x.bin"), "keep");
    EXPECT_TRUE(fs::is_symlink(temp_ / "R/a"));
}

// A copy into the package folder creates what is missing on the way and takes existing folders
// as they are, but never writes through a link or over a file in the way.
TEST_F(FilesystemTest, CopyFileBelowCreatesFoldersButNeverFollowsALink) {
    temp_.Write("from", "copied");
    temp_.Write("R/file", "");
    fs::create_directory(temp_ / "R/existing");
    fs::create_directory(temp_ / "outside");
    // The link leads to a real, writable folder, so a copy that followed it would succeed and
    // leave a trace there.
    fs::create_directory_symlink(temp_ / "outside", temp_ / "R/link");
    // The failing rows differ in what is in the way: a link as the parent, a link above a folder
    // still to be made, a regular file where a folder is needed, and a folder where the file
    // should go.
    const struct {
        const char* relative;
        bool copied;
    } cases[] = {
        {"new/deeper/x", true},   {"existing/x", true}, {"link/x", false},
        {"link/deeper/x", false}, {"file/x", false},    {"existing", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fs_.CopyFileBelowNoThrow(temp_ / "from", temp_ / "R", c.relative), c.copied)
            << c.relative;
        if (c.copied) {
            EXPECT_EQ(temp_.Read(std::string("R/") + c.relative), "copied") << c.relative;
        }
    }
    // Covers both link rows: neither the file x nor the folder deeper may have been created behind
    // the link.
    EXPECT_TRUE(fs::is_empty(temp_ / "outside"));
    EXPECT_TRUE(fs::is_regular_file(temp_ / "R/file"));
}

TEST_F(FilesystemTest, IsEmptyWithAndWithoutHiddenEntries) {
    const struct {
        std::vector<std::string> files;
        bool ignoreHidden;
        bool empty;
    } cases[] = {
        {{}, false, true},
        {{".dot"}, true, true},
        {{".dot"}, false, false},
        {{".config/visible"}, true, true},  // a hidden folder is not entered
        {{"visible"}, true, false},
        {{".dot", "visible"}, true, false},
    };
    for (const auto& c : cases) {
        // Needed for the row without files; for the others TempFolder::Write would create D
        // itself.
        fs::create_directories(temp_ / "D");
        for (const auto& file : c.files) temp_.Write("D/" + file, "");
        EXPECT_EQ(fs_.IsEmpty(temp_ / "D", c.ignoreHidden), c.empty)
            << ::testing::PrintToString(c.files) << " ignoreHidden " << c.ignoreHidden;
        fs::remove_all(temp_ / "D");
    }
    // An empty subfolder is still an entry, so its parent is not empty even when hidden entries
    // are ignored.
    fs::create_directories(temp_ / "D/sub");
    EXPECT_FALSE(fs_.IsEmpty(temp_ / "D", true));
    EXPECT_EQ(Outcome([&] { fs_.IsEmpty(temp_ / "missing", true); }), "NotFound");
}

TEST_F(FilesystemTest, IsHiddenByLeadingDot) {
    temp_.Write(".dot", "");
    temp_.Write("plain", "");
    EXPECT_TRUE(fs_.IsHidden(temp_ / ".dot"));
    EXPECT_FALSE(fs_.IsHidden(temp_ / "plain"));
    // After a trailing slash the last component of the path is empty, which must not be taken for
    // a hidden name.
    EXPECT_FALSE(fs_.IsHidden(temp_.Path() + "/"));
    // The name alone is not enough for an answer: the entry has to exist, even though this one has
    // no leading dot.
    EXPECT_EQ(Outcome([&] { fs_.IsHidden(temp_ / "missing"); }), "NotFound");
}

TEST_F(FilesystemTest, FileSizes) {
    temp_.Write("five", "12345");
    fs::create_directories(temp_ / "folder");
    fs::create_symlink(temp_ / "five", temp_ / "link");
    // The link reports the 5 bytes of its target, not its own size. The name of 300 characters
    // exceeds the usual limit of 255 bytes, and ENAMETOOLONG maps to BadPath.
    const struct {
        std::string path;
        const char* outcome;
        uint64_t size;
    } cases[] = {
        {temp_ / "five", "none", 5},
        {temp_ / "link", "none", 5},
        {temp_ / "folder", "BadPath", 0},
        {temp_ / "missing", "NotFound", 0},
        {temp_ / std::string(300, 'n'), "BadPath", 0},
    };
    for (const auto& c : cases) {
        // Stays 0 when GetFileSize throws, so the size column also holds for failing rows, where
        // GetFileSizeNoThrow has to return 0.
        uint64_t size = 0;
        EXPECT_EQ(Outcome([&] { size = fs_.GetFileSize(c.path); }), c.outcome) << c.path;
        EXPECT_EQ(size, c.size) << c.path;
        EXPECT_EQ(fs_.GetFileSizeNoThrow(c.path), c.size) << c.path;
    }
}

TEST_F(FilesystemTest, ExistenceAndCanonicalForms) {
    temp_.Write("a/file", "");
    EXPECT_TRUE(fs_.Exists(temp_ / "a/file"));
    EXPECT_TRUE(fs_.Exists(temp_ / "a"));
    EXPECT_FALSE(fs_.Exists(temp_ / "missing"));
    // A path that runs through a regular file counts as absent, not as an error. A name that is
    // too long does make Exists throw, while ExistsNoThrow turns it into false.
    EXPECT_FALSE(fs_.Exists(temp_ / "a/file/below"));
    EXPECT_EQ(Outcome([&] { fs_.Exists(temp_ / std::string(300, 'n')); }), "BadPath");
    EXPECT_FALSE(fs_.ExistsNoThrow(temp_ / std::string(300, 'n')));

    // Both spellings reduce to a/file once the parent step and the doubled slash are resolved.
    EXPECT_TRUE(fs_.CanonicalEquals(temp_ / "a/../a/file", temp_ / "a//file"));
    EXPECT_FALSE(fs_.CanonicalEquals(temp_ / "a/file", temp_ / "a"));
    // A missing path has no canonical form, so it does not even equal itself.
    EXPECT_FALSE(fs_.CanonicalEquals(temp_ / "missing", temp_ / "missing"));
    EXPECT_EQ(Outcome([&] { fs_.GetCanonicalPath(temp_ / "missing"); }), "NotFound");
}

TEST_F(FilesystemTest, FoldersAreCreatedOnceAndEstablished) {
    // The result says whether the call created the folder, so the second call returns false
    // without failing.
    EXPECT_TRUE(fs_.AddDirectory(temp_ / "one"));
    EXPECT_FALSE(fs_.AddDirectory(temp_ / "one"));
    // AddDirectory makes only the last level and fails because x is missing; AddDirectories then
    // makes x, y and z in one call.
    EXPECT_EQ(Outcome([&] { fs_.AddDirectory(temp_ / "x/y"); }), "NotFound");
    EXPECT_TRUE(fs_.AddDirectories(temp_ / "x/y/z"));
    EXPECT_FALSE(fs_.AddDirectories(temp_ / "x/y/z"));
    // The leading slash does not make the second part absolute: the folder is created below the
    // first.
    EXPECT_TRUE(fs_.AddDirectoryToPath(temp_.Path(), "/x/w"));
    EXPECT_TRUE(fs::is_directory(temp_ / "x/w"));
    // Establish reports that the folder is there, whoever made it: x/y exists already and p/q does
    // not, yet both give true.
    EXPECT_TRUE(fs_.Establish(temp_ / "x/y"));
    EXPECT_TRUE(fs_.Establish(temp_ / "p/q"));
    EXPECT_TRUE(fs::is_directory(temp_ / "p/q"));

    temp_.Write("file", "");
    EXPECT_EQ(Outcome([&] { fs_.AddDirectory(temp_ / "file"); }), "InUse");
    EXPECT_EQ(Outcome([&] { fs_.AddDirectories(temp_ / "file/sub"); }), "BadPath");
    EXPECT_FALSE(fs_.EstablishNoThrow(temp_ / "file/sub"));
    // Something other than a folder where the folder must be is no success.
    EXPECT_FALSE(fs_.EstablishNoThrow(temp_ / "file"));
    // Outcome keeps only the kind of exception, so this one is caught by hand to check that its
    // message quotes the path that failed.
    try {
        fs_.Establish(temp_ / "file/sub");
        ADD_FAILURE() << "a folder below a file was established";
    } catch (const Exception& e) {
        EXPECT_NE(std::string(e.what()).find("'" + temp_ / "file/sub" + "'"), std::string::npos)
            << e.what();
    }
}

TEST_F(FilesystemTest, CopySymlinkAndDelete) {
    temp_.Write("src/file", "content");
    fs_.Copy(temp_ / "src/file", temp_ / "copy", true);
    EXPECT_EQ(temp_.Read("copy"), "content");
    // The target exists since the first copy, and with false as the last argument it must not be
    // replaced.
    EXPECT_EQ(Outcome([&] { fs_.Copy(temp_ / "src/file", temp_ / "copy", false); }), "InUse");
    fs_.Copy(temp_ / "src", temp_ / "bare", false);  // the folder entry, not its contents
    EXPECT_TRUE(fs::is_directory(temp_ / "bare"));
    EXPECT_TRUE(fs::is_empty(temp_ / "bare"));

    fs_.Symlink(temp_ / "src/file", temp_ / "link");
    EXPECT_EQ(temp_.Read("link"), "content");
    EXPECT_EQ(Outcome([&] { fs_.Symlink(temp_ / "src/file", temp_ / "link"); }), "InUse");

    // With false as the second argument a folder that still holds a file is refused, in line with
    // ENOTEMPTY mapping to InUse. With true the contents go as well, and deleting the missing
    // folder again returns false instead of throwing.
    EXPECT_EQ(Outcome([&] { fs_.Delete(temp_ / "src", false, true); }), "InUse");
    EXPECT_TRUE(fs_.Delete(temp_ / "src", true, true));
    EXPECT_FALSE(fs_.Delete(temp_ / "src", true, false));
    EXPECT_FALSE(fs_.Delete(temp_ / "src", false, false));
    EXPECT_TRUE(fs_.DeleteFromPath(temp_.Path(), "/copy", false, false));
    EXPECT_FALSE(fs::exists(temp_ / "copy"));
}

TEST_F(FilesystemTest, IteratorWalksRecursivelyAndSkipsOnRequest) {
    temp_.Write("a/b/deep", "");
    temp_.Write("a/file", "");
    temp_.Write("skipped/inside", "");
    std::set<std::string> seen;
    // Skip only marks the current folder; the loop's own increment then moves past it without
    // entering. That is why skipped is in the expected set and skipped/inside is not.
    for (DirectoryIterator it = fs_.Iterator(temp_.Path()); !it.End(); ++it) {
        seen.insert(fs::relative(*it, temp_.Path()).string());
        EXPECT_EQ((*it).front(), '/');
        if (fs::path(*it).filename() == "skipped") {
            EXPECT_TRUE(it.IsDirectory());
            it.Skip();
        }
        if (fs::path(*it).filename() == "file") {
            EXPECT_TRUE(it.IsRegularFile());
        }
    }
    EXPECT_EQ(seen, (std::set<std::string>{"a", "a/b", "a/b/deep", "a/file", "skipped"}));
}

// A name such as run.sh is enough whatever the content, and so is content that starts as a script
// or is a real program. Files made by TempFolder::Write carry no execute permission, so the answer
// cannot depend on that bit.
TEST_F(FilesystemTest, ExecutableFilesByNameOrType) {
    temp_.Write("run.sh", "not even a script");
    temp_.Write("script", "#!/bin/sh\necho hello\n");
    temp_.Write("notes.txt", "just text\n");
    fs::copy_file("/bin/true", temp_ / "program");
    const struct {
        std::string relative;
        const char* outcome;
        bool executable;
    } cases[] = {
        {"run.sh", "none", true},       {"script", "none", true},
        {"program", "none", true},      {"notes.txt", "none", false},
        {"missing", "NotFound", false}, {"../escape", "BadPath", false},
    };
    for (const auto& c : cases) {
        bool executable = false;
        EXPECT_EQ(Outcome([&] { executable = fs_.IsExecutableFile(temp_.Path(), c.relative); }),
                  c.outcome)
            << c.relative;
        EXPECT_EQ(executable, c.executable) << c.relative;
    }
}

TEST_F(FilesystemTest, MissingUserDataFolderIsCreatedPrivate) {
    const auto dataHome = temp_ / "fresh/share";
    const char* old = std::getenv("XDG_DATA_HOME");
    // Copied because the pointer from getenv may no longer be valid once setenv changes the
    // variable.
    const std::string saved = old ? old : "";
    setenv("XDG_DATA_HOME", dataHome.c_str(), 1);
    const std::string path = fs_.GetApplicationDataPath(ResourceDomain::User);
    // Restored before the checks, so that a failed ASSERT cannot leave the changed variable to
    // later tests. The test is on the pointer, so a variable that was set but empty is set again
    // rather than removed.
    old ? setenv("XDG_DATA_HOME", saved.c_str(), 1) : unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(path, dataHome);
    ASSERT_TRUE(fs::is_directory(dataHome));
    // Exactly 0700: nobody but the owner gets access, whatever the umask would have allowed.
    EXPECT_EQ(fs::status(dataHome).permissions(), fs::perms::owner_all);
}

TEST_F(FilesystemTest, StandardFoldersAndSpace) {
    EXPECT_EQ(fs_.GetApplicationDataPath(ResourceDomain::User),
              StandardFolders::ApplicationData(ResourceDomain::User));
    EXPECT_EQ(fs_.GetApplicationDataPath(ResourceDomain::Local),
              StandardFolders::ApplicationData(ResourceDomain::Local));
    EXPECT_EQ(fs_.GetDesktopPath(), StandardFolders::Desktop());
    // Other processes write to the same volume meanwhile: the answer must lie between readings
    // taken around it, give or take what they can write in that moment (far less than the
    // blocks reserved for root, which a wrong reading would count).
    const uint64_t before = fs::space(temp_.Path()).available;
    const uint64_t available = fs_.GetAvailableSpace(temp_.Path());
    const uint64_t after = fs::space(temp_.Path()).available;
    // 64 MiB. It is added on the larger side of each comparison, never subtracted, because an
    // unsigned difference would wrap around on a nearly full volume.
    const uint64_t slack = 64ull << 20;
    EXPECT_GE(available + slack, std::min(before, after));
    EXPECT_LE(available, std::max(before, after) + slack);
    EXPECT_EQ(Outcome([&] { fs_.GetAvailableSpace(temp_ / "missing"); }), "NotFound");
    // One context serves the whole file system object, whatever path is asked for, even one that
    // need not exist.
    EXPECT_EQ(fs_.GetOperationContext(temp_ / "a"), fs_.GetOperationContext("/elsewhere"));
    EXPECT_NE(fs_.GetOperationContext("/"), nullptr);
}

// Relative paths come from package manifests: nothing they say may reach outside the root.
TEST_F(FilesystemTest, HostileRelativePathsEndInFileExceptionsInsideTheRoot) {
    fs::create_directories(temp_ / "root");
    temp_.Write("root/existing", "x");
    std::string deep;
    // 30 parts of 201 characters make 6030, beyond the 4096 bytes Linux allows for a path, while
    // each single name of 200 stays within its own limit.
    for (int i = 0; i < 30; ++i) deep += std::string(200, 'd') + "/";
    const struct {
        const char* name;
        // A std::string rather than a C string, since the row with the NUL byte would otherwise
        // end after "nul". In the overlong row the literal is split because the e of "escape"
        // would be read as another hex digit of the escape before it.
        std::string relative;
        const char* outcome;
    } cases[] = {
        {"parent", "../escape.bin", "BadPath"},
        {"parent after a folder", "a/../../escape.bin", "BadPath"},
        {"parent at the end", "a/..", "BadPath"},
        {"invalid UTF-8", "bad\xff\xfe.bin", "BadPath"},
        {"overlong UTF-8 slash",
         "a\xc0\xaf..\xc0\xaf"
         "escape.bin",
         "BadPath"},
        {"NUL byte", std::string("nul") + '\0' + "x.bin", "BadPath"},
        {"name too long", std::string(300, 'n'), "BadPath"},
        {"path too long", deep + "x.bin", "BadPath"},
        {"the root itself", "", "BadPath"},
        {"below a file", "existing/x.bin", "BadPath"},
        {"absolute stays under the root", "/abs/x.bin", "none"},
        {"valid UTF-8", "caf\xc3\xa9/\xe6\x96\x87.bin", "none"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Outcome([&] {
                      fs_.OpenSharedFile(temp_ / "root", c.relative, OpenType::OpenOrCreate, true,
                                         0, kWhole);
                  }),
                  c.outcome)
            << c.name;
    }
    EXPECT_TRUE(fs::is_regular_file(temp_ / "root/abs/x.bin"));
    EXPECT_TRUE(fs::is_regular_file(temp_ / "root/caf\xc3\xa9/\xe6\x96\x87.bin"));
    // The parent rows would put escape.bin beside root, so root must still be the only entry here.
    for (const auto& entry : fs::directory_iterator(temp_.Path())) {
        EXPECT_EQ(entry.path().filename(), "root");
    }
}

TEST_F(FilesystemTest, OpeningRulesAndMissingRoots) {
    temp_.Write("root/existing", "x");
    // Both bounds belong to the window: 0 to 0 is one byte, and 10 to 9 is empty. The unseekable
    // bound is the largest unsigned 64-bit value, which does not fit a signed file offset.
    const struct {
        const char* name;
        std::string root;
        std::string relative;
        OpenType type;
        uint64_t lower;
        uint64_t upper;
        const char* outcome;
    } cases[] = {
        {"missing root", temp_ / "missing", "x.bin", OpenType::OpenOrCreate, 0, kWhole, "NotFound"},
        {"create existing", temp_ / "root", "existing", OpenType::CreateNew, 0, kWhole, "InUse"},
        {"open missing", temp_ / "root", "missing", OpenType::OpenExisting, 0, kWhole, "NotFound"},
        {"empty window", temp_ / "root", "existing", OpenType::OpenExisting, 10, 9, "OutOfBounds"},
        {"unseekable lower bound", temp_ / "root", "existing", OpenType::OpenExisting, kWhole,
         kWhole, "Unknown"},
        {"create in new folders", temp_ / "root", "n/e/w.bin", OpenType::CreateNew, 0, kWhole,
         "none"},
        {"open existing", temp_ / "root", "existing", OpenType::OpenExisting, 0, 0, "none"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Outcome([&] {
                      fs_.OpenSharedFile(c.root, c.relative, c.type, false, c.lower, c.upper);
                  }),
                  c.outcome)
            << c.name;
    }
    // A failed open must not create the missing root on the way.
    EXPECT_FALSE(fs::exists(temp_ / "missing"));
    // Opens the file that the "create in new folders" row made, so it has to come after the loop.
    auto file =
        fs_.OpenSharedFile(temp_ / "root", "n/e/w.bin", OpenType::OpenExisting, true, 0, kWhole);
    EXPECT_EQ(file->GetContext(), fs_.GetOperationContext(""));
    // The umask can be read only by setting it, so it is cleared and put back at once. With a mask
    // of 077 the expected mode would be 0600.
    const mode_t mask = umask(0);
    umask(mask);
    EXPECT_EQ(fs::status(temp_ / "root/n/e/w.bin").permissions(), fs::perms(0644 & ~mask));
}

// Tests run as root here, which ignores permission bits; an unprivileged child sees them.
TEST_F(FilesystemTest, PermissionDeniedFoldersAreInaccessible) {
    temp_.Write("locked/x.bin", "secret");
    // Only this folder is closed. The temporary folder above it is 0755, so the child gets as far
    // as locked and is refused there.
    fs::permissions(temp_ / "locked", fs::perms(0700));
    // Root privileges given up with setuid cannot be regained, so this has to happen in a child
    // process.
    const std::string report = test::RunInChild([&]() -> std::string {
        if (geteuid() == 0) {
            // The user ID goes last: once it has changed, the process may no longer change its
            // groups.
            if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) {
                return "SKIP: cannot drop root privileges";
            }
        }
        // From here on fs is this object and hides the namespace alias of the same name.
        posix::FilesystemImpl fs;
        const std::string locked = temp_ / "locked";
        const struct {
            const char* name;
            std::function<void()> operation;
        } cases[] = {
            {"open",
             [&] { fs.OpenSharedFile(locked, "x.bin", OpenType::OpenExisting, true, 0, kWhole); }},
            {"create",
             [&] {
                 fs.OpenSharedFile(locked, "new/y.bin", OpenType::OpenOrCreate, true, 0, kWhole);
             }},
            {"delete", [&] { fs.Delete(locked + "/x.bin", false, true); }},
            {"delete shared", [&] { fs.DeleteSharedFile(locked, "x.bin", true); }},
            {"list", [&] { fs.IsEmpty(locked, false); }},
            {"size", [&] { fs.GetFileSize(locked + "/x.bin"); }},
            {"folder", [&] { fs.AddDirectories(locked + "/sub"); }},
        };
        // An expectation that failed in the child would not reach the parent's test result, so the
        // failures travel back as the returned string, which is empty when every case matched.
        std::string failures;
        for (const auto& c : cases) {
            const std::string outcome = Outcome(c.operation);
            if (outcome != "Inaccessible") failures += std::string(c.name) + ": " + outcome + "; ";
        }
        return failures;
    });
    // The child cannot skip the test itself, so it sends this prefix and the parent does it.
    if (report.rfind("SKIP:", 0) == 0) GTEST_SKIP() << report;
    EXPECT_EQ(report, "");
    // Neither delete may have removed or changed the file.
    EXPECT_EQ(temp_.Read("locked/x.bin"), "secret");
}

}  // namespace
}  // namespace pmx::file
