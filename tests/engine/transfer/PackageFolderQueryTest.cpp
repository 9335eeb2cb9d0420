/*
 * Asks a transfer about real folders on disk: whether the package fits, whether it can be copied
 * from another folder, and whether a folder holds at least, or nothing but, the package's files.
 * The fixture describes a package of a.bin with 3 bytes and dir/b.bin with 5, and prepares a
 * temporary destination that each test alters. The transfer must have initialized before it gives
 * real answers, so most tests fetch it through Initialized. Queries also log events, which some
 * tests wait for by name.
 */
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/analytics/NullAnalyticsManager.h"
#include "tests/engine/transfer/TransferTestSupport.h"

namespace pmx {
namespace {

namespace fs = std::filesystem;
using test::TransferHarness;

// The real file system with a volume that has as much free space as the test says.
class SpaceFilesystem : public test::TestFilesystem {
public:
    using test::TestFilesystem::TestFilesystem;
    // The path is ignored and the default is 0, so a test that needs free space must set
    // `available` first.
    uint64_t GetAvailableSpace(const std::string&) override { return available; }
    uint64_t available = 0;
};

void WriteFile(const fs::path& path, uint64_t size, char fill = 'x') {
    // Opening truncates, so a file can be rewritten shorter, and the temporary stream closes at
    // the end of its statement, before the next query looks at the file.
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << std::string(size, fill);
}

class PackageFolderQueryTest : public ::testing::Test {
protected:
    PackageFolderQueryTest() {
        harness_.spec.files = {{"a.bin", 3}, {"dir/b.bin", 5}};
        dest_ = fs::path(folder_.Path()) / "dest";
        fs::create_directories(dest_);
    }
    StandardTransfer& Initialized() {
        // Initialize may return before the package is known, and until then the queries answer no,
        // hence the wait. EXPECT is used because ASSERT does not compile in a function that
        // returns a value.
        StandardTransfer& transfer = harness_.Create();
        transfer.Initialize();
        EXPECT_TRUE(test::WaitUntil(
            [&] { return transfer.GetStatus().state == TransferState::Initialized; }));
        return transfer;
    }
    std::string Dest() const { return dest_.string(); }
    // The package's files in a fresh destination, then whatever `arrange` changes.
    void Arrange(const std::function<void(const fs::path&)>& arrange) {
        // A case may leave a folder where a file belongs, so the whole destination is cleared, not
        // just rewritten.
        fs::remove_all(dest_);
        WriteFile(dest_ / "a.bin", 3);
        WriteFile(dest_ / "dir/b.bin", 5);
        arrange(dest_);
    }
    std::size_t EventCount(const std::string& name) const {
        const std::vector<std::string> events = log_.Events();
        return std::count(events.begin(), events.end(), name);
    }

    // Order matters: later members are built from earlier ones, and destruction in reverse removes
    // the harness before the log, analytics and file system it uses.
    test::TempFolder folder_;
    SpaceFilesystem filesystem_{folder_.Path()};
    test::RecordingLogManager log_{filesystem_};
    NullAnalyticsManager analytics_;
    TransferHarness harness_{log_, analytics_, filesystem_};
    fs::path dest_;
};

TEST_F(PackageFolderQueryTest, NothingIsAnsweredBeforeThePackageIsKnown) {
    StandardTransfer& transfer = harness_.Create();
    EXPECT_FALSE(transfer.CanTransferTo(Dest()));
    EXPECT_FALSE(transfer.CopyFromSource(Dest(), Dest()));
    EXPECT_FALSE(transfer.IsSubset(Dest(), false));
    EXPECT_FALSE(transfer.IsSuperset(Dest(), false));
    EXPECT_EQ(transfer.GetNodeStatistics(), "[]");
    EXPECT_TRUE(log_.Events().empty());
}

// A package of 100 bytes with 10 bytes free: what is already there must make up the rest, and
// a sparse leftover of an interrupted run holds nothing.
TEST_F(PackageFolderQueryTest, FitsOnlyWithWhatIsReallyAllocatedThere) {
    harness_.spec.files = {{"big.bin", 100}};
    filesystem_.available = 10;
    struct Case {
        const char* name;
        uint64_t present;
        bool sparse;
        bool fits;
    };
    // 95 + 10 covers the 100 bytes, 80 + 10 does not, and the sparse file gives 0 + 10 although
    // its size is 95. The 80 case also shows that a partly filled disk block is not credited as a
    // whole.
    const Case cases[] = {
        {"95 written", 95, false, true},
        {"80 written", 80, false, false},
        {"95 sparse", 95, true, false},
    };
    StandardTransfer& transfer = Initialized();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = dest_ / "big.bin";
        fs::remove(file);
        if (c.sparse) {
            // Extending an empty file with resize_file writes no data, which leaves a hole on file
            // systems that support them.
            std::ofstream(file, std::ios::binary).close();
            fs::resize_file(file, c.present);
        } else {
            WriteFile(file, c.present);
        }
        EXPECT_EQ(transfer.CanTransferTo(Dest()), c.fits);
    }
    // The sparse file of the last case is still there, so this fit comes from free space alone and
    // shows that exactly enough is enough.
    filesystem_.available = 100;
    EXPECT_TRUE(transfer.CanTransferTo(Dest()));
    EXPECT_TRUE(log_.WaitForEvent("CanTransferTo"));
}

TEST_F(PackageFolderQueryTest, CopiesMissingFilesAndNeverOverwrites) {
    const fs::path source = fs::path(folder_.Path()) / "source";
    WriteFile(source / "a.bin", 3, 's');
    WriteFile(source / "dir/b.bin", 5, 's');
    WriteFile(dest_ / "a.bin", 3, 'd');
    StandardTransfer& transfer = Initialized();

    EXPECT_TRUE(transfer.CopyFromSource(source.string(), Dest()));
    EXPECT_EQ(test::ReadFile(dest_ / "a.bin"), "ddd");
    EXPECT_EQ(test::ReadFile(dest_ / "dir/b.bin"), "sssss");
    EXPECT_TRUE(transfer.IsSubset(Dest(), true));
    // Files missing at the source are skipped.
    fs::remove_all(source);
    // With the source gone nothing is restored and the copy still returns true, so true does not
    // mean that the package is complete.
    fs::remove(dest_ / "a.bin");
    EXPECT_TRUE(transfer.CopyFromSource(source.string(), Dest()));
    EXPECT_FALSE(fs::exists(dest_ / "a.bin"));
}

// A link where a file or folder of the package belongs would take the copy outside the
// destination: the copy refuses and writes nothing there.
TEST_F(PackageFolderQueryTest, CopyRefusesLinksAtTheDestination) {
    const fs::path source = fs::path(folder_.Path()) / "source";
    const fs::path outside = fs::path(folder_.Path()) / "outside";
    fs::create_directories(outside);
    WriteFile(source / "a.bin", 3, 's');
    WriteFile(source / "dir/b.bin", 5, 's');
    StandardTransfer& transfer = Initialized();

    struct Case {
        const char* name;
        fs::path link;
        fs::path target;
        fs::path escaped;
    };
    // The first target does not exist, so an existence check that follows the link reports the
    // path as free, and a write would create the file outside. In the second the link is one level
    // up, and b.bin would land in `outside`.
    const Case cases[] = {
        {"dangling file link", dest_ / "a.bin", outside / "a.bin", outside / "a.bin"},
        {"folder link", dest_ / "dir", outside, outside / "b.bin"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::create_symlink(c.target, c.link);
        EXPECT_FALSE(transfer.CopyFromSource(source.string(), Dest()));
        EXPECT_FALSE(fs::exists(c.escaped));
        fs::remove(c.link);
    }
    EXPECT_TRUE(fs::is_empty(outside));
}

TEST_F(PackageFolderQueryTest, SubsetNeedsEveryFileAsAFile) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> arrange;
        bool anySize;
        bool exactSize;
    };
    const Case cases[] = {
        {"complete", [](const fs::path&) {}, true, true},
        {"wrong size", [](const fs::path& d) { WriteFile(d / "a.bin", 4); }, true, false},
        {"missing", [](const fs::path& d) { fs::remove(d / "dir/b.bin"); }, false, false},
        {"folder in place of a file",
         [](const fs::path& d) {
             // The file has to go first: create_directories does not replace a regular file with a
             // folder.
             fs::remove(d / "a.bin");
             fs::create_directories(d / "a.bin");
         },
         false, false},
    };
    StandardTransfer& transfer = Initialized();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Arrange(c.arrange);
        EXPECT_EQ(transfer.IsSubset(Dest(), false), c.anySize);
        EXPECT_EQ(transfer.IsSubset(Dest(), true), c.exactSize);
    }
    // Each call logs one event, whatever its answer, so the 4 cases make 8. Events may reach the
    // log after the call returns, hence the wait.
    EXPECT_TRUE(test::WaitUntil([&] { return EventCount("IsSubset") == 2 * std::size(cases); }));
}

TEST_F(PackageFolderQueryTest, SupersetAllowsNothingButThePackage) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> arrange;
        bool ignoringHidden;
        bool withHidden;
    };
    // A hidden folder hides its content too, even x, whose own name has no dot. `dir` is accepted
    // as the parent of b.bin, but a folder that holds nothing of the package is not, nor is a link
    // to a package file.
    const Case cases[] = {
        {"only the package", [](const fs::path&) {}, true, true},
        {"hidden file", [](const fs::path& d) { WriteFile(d / ".junk", 1); }, true, false},
        {"hidden folder", [](const fs::path& d) { WriteFile(d / ".git/x", 1); }, true, false},
        {"other file", [](const fs::path& d) { WriteFile(d / "dir/c.bin", 1); }, false, false},
        {"empty folder", [](const fs::path& d) { fs::create_directories(d / "empty"); }, false,
         false},
        {"link", [](const fs::path& d) { fs::create_symlink(d / "a.bin", d / "l.bin"); }, false,
         false},
    };
    StandardTransfer& transfer = Initialized();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Arrange(c.arrange);
        EXPECT_EQ(transfer.IsSuperset(Dest(), true), c.ignoringHidden);
        EXPECT_EQ(transfer.IsSuperset(Dest(), false), c.withHidden);
    }
    // A folder that cannot be walked is a no, not an exception.
    EXPECT_FALSE(transfer.IsSuperset((dest_ / "missing").string(), false));
    // Six cases with two calls each, plus the folder that could not be walked, make 13: that call
    // is logged as well.
    EXPECT_TRUE(
        test::WaitUntil([&] { return EventCount("IsSuperset") == 2 * std::size(cases) + 1; }));
}

}  // namespace
}  // namespace pmx
