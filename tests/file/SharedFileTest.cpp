/*
 * Exercises files opened below a temporary root, and the maps, write caches, clones and text
 * helpers that work on them, against the real filesystem. Calls expected to fail run inside
 * Outcome, which turns what was thrown into a word, "none" if nothing was; the bytes are then read
 * back by name through temp_. Tests that change the whole process, by a system call filter,
 * another user or a private mount, do it in a child that returns a text. A text starting with
 * SKIP: means that the system does not allow the setup, and the test is skipped.
 */
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iterator>
#include <limits>
#include <memory>
#include <sstream>
#include <string>

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "file/FileSizeMonitor.h"
#include "file/MemoryMappedData.h"
#include "file/SharedFile.h"
#include "file/TextReader.h"
#include "file/TextWriter.h"
#include "file/posix/FilesystemImpl.h"
#include "tests/file/FileTestSupport.h"

namespace pmx::file {
namespace {

namespace fs = std::filesystem;
using test::Outcome;
using test::Pattern;
using test::TempFolder;

// Upper bounds are inclusive, so this one leaves a window open to the last offset 64 bits can
// express.
constexpr uint64_t kWhole = std::numeric_limits<uint64_t>::max();

// Asked at run time because the page size is not the same on every system, even for one
// architecture.
uint64_t PageSize() { return static_cast<uint64_t>(sysconf(_SC_PAGESIZE)); }

#if defined(__x86_64__)
constexpr uint32_t kAuditArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr uint32_t kAuditArch = AUDIT_ARCH_AARCH64;
#else
// Zero marks an architecture without a filter; FailFallocateWith then gives up before installing
// anything.
constexpr uint32_t kAuditArch = 0;
#endif

// Makes every later fallocate call of this process fail with `error`; for a forked child only.
// Returns an empty text, or why it cannot.
std::string FailFallocateWith(int error) {
    if (kAuditArch == 0) return "no seccomp filter for this architecture";
    // The jump numbers count instructions to skip. A matching architecture skips the first ALLOW
    // and goes on to the call number; any other is let through, since call numbers differ between
    // architectures. SYS_fallocate skips nothing and gets the errno, and every other number skips
    // that return and reaches the last ALLOW. The errno travels in the low bits that
    // SECCOMP_RET_DATA masks.
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kAuditArch, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_fallocate, 0, 1),
        BPF_STMT(BPF_RET | BPF_K,
                 SECCOMP_RET_ERRNO | (static_cast<uint32_t>(error) & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    // The program only points at the local array, which is enough because the kernel takes its own
    // copy during prctl.
    sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
    // The order matters: without no_new_privs an unprivileged process may not install a filter.
    // Neither setting can be undone for the process, hence the child.
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
        prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0) {
        return std::string("no seccomp filter: ") + std::strerror(errno);
    }
    return "";
}

class SharedFileTest : public ::testing::Test {
protected:
    // By default a test gets the whole file as its window, created if it is missing. Googletest
    // builds a new fixture for each test, so equal names in different tests do not meet.
    std::shared_ptr<SharedFile> Open(const std::string& name, uint64_t lower = 0,
                                     uint64_t upper = kWhole,
                                     OpenType type = OpenType::OpenOrCreate) {
        return fs_.OpenSharedFile(temp_.Path(), name, type, true, lower, upper);
    }

    TempFolder temp_;
    posix::FilesystemImpl fs_;
};

// The same window rules for a file, a mapping and a cache: one object of each kind with the
// window 1000..1999 over a file whose bytes all differ. A file is read and written at an offset,
// a map or cache at its position.
TEST_F(SharedFileTest, EveryKindOfWindowRejectsAccessOutsideItAndWritesNothing) {
    // Hides the difference between access by offset and by position, so that one list of checks
    // serves all kinds. finish brings pending writes to disk.
    struct Kind {
        const char* name;
        std::function<std::size_t(uint64_t, const void*, std::size_t)> write;
        std::function<std::size_t(uint64_t, std::size_t)> read;
        std::function<void()> finish;
    };
    const std::string original = Pattern(0, 3000);
    std::vector<Kind> kinds;
    ByteWindow::ReadBuffer buffer;

    temp_.Write("file", original);
    auto file = Open("file", 1000, 1999);
    // A plain file needs no finishing step. The file and the buffer are captured by reference and
    // outlive every call below.
    kinds.push_back(
        {"file", [&](uint64_t at, const void* d, std::size_t n) { return file->Write(at, d, n); },
         [&](uint64_t at, std::size_t n) { return file->Read(at, buffer, n); }, [] {}});

    // A map or cache moves its position to the offset first.
    const auto positioned = [&](const char* name, std::shared_ptr<MemoryMappedData> data) {
        // The closures copy the shared pointer, because the parameter ends with this helper; that
        // copy keeps the map or cache alive.
        return Kind{name,
                    [data](uint64_t at, const void* d, std::size_t n) {
                        data->SetPointer(at);
                        return data->Write(d, n);
                    },
                    [&buffer, data](uint64_t at, std::size_t n) {
                        data->SetPointer(at);
                        return data->Read(buffer, n);
                    },
                    [data] { data->Flush(); }};
    };
    // Each kind has a file of its own, named like the kind, so the closing comparison finds it by
    // kind.name.
    temp_.Write("map", original);
    auto mapped = Open("map");
    kinds.push_back(positioned("map", mapped->CreateMemoryMap(1000, 1999)));
    temp_.Write("cache", original);
    auto cached = Open("cache");
    kinds.push_back(positioned("cache", cached->CreateSequentialWriteCache(1000, 1999, 0)));

    const char data[4] = {'W', 'X', 'Y', 'Z'};
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.name);
        EXPECT_EQ(Outcome([&] { kind.write(999, data, 1); }), "OutOfBounds");
        EXPECT_EQ(Outcome([&] { kind.write(2000, data, 1); }), "OutOfBounds");
        EXPECT_EQ(Outcome([&] { kind.read(999, 1); }), "OutOfBounds");
        // Two bytes at 1999 would cover 1999 and 2000, and 2000 is outside.
        EXPECT_EQ(Outcome([&] { kind.write(1999, data, 2); }), "OutOfBounds");
        // In 64 bits 1999 + (2^64 - 1) wraps to 1998, which looks like an offset inside the
        // window. The length has to be compared with the room left, not added to the offset.
        EXPECT_EQ(Outcome([&] { kind.write(1999, data, std::numeric_limits<std::size_t>::max()); }),
                  "OutOfBounds");
        EXPECT_EQ(Outcome([&] { kind.read(1999, 2); }), "OutOfBounds");
        // A length of zero is accepted and moves no bytes.
        EXPECT_EQ(kind.write(1999, data, 0), 0u);
        // The last two bytes, 1998 and 1999, just fit.
        EXPECT_EQ(kind.write(1998, data, 2), 2u);
        EXPECT_EQ(kind.read(1000, 3), 3u);
        EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + 3), original.substr(1000, 3));
        kind.finish();
        // Only WX at 1998 may differ from the original, so a refused write that still put its W at
        // 999 or 2000 would show here.
        std::string expected = original;
        expected.replace(1998, 2, "WX");
        EXPECT_EQ(temp_.Read(kind.name), expected);
    }
}

// Allocate ends in one of three ways: true for an empty file that now has its space, false for a
// file that already has a length, or an exception. The window 0..99 has room for 100 bytes, so 100
// passes and 101 does not. 1 << 63 is one above the largest signed 64-bit file length. 3 * 65536 +
// 5 is no multiple of a block, so the tail has to be reserved too.
TEST_F(SharedFileTest, AllocateOnlyReservesEmptyFilesInsideTheWindow) {
    const struct {
        const char* name;
        std::string content;
        uint64_t upper;
        uint64_t size;
        const char* outcome;
        bool result;
        uint64_t sizeAfter;
    } cases[] = {
        {"empty file, zero bytes", "", kWhole, 0, "none", true, 0},
        {"empty file", "", kWhole, 3 * 65536 + 5, "none", true, 3 * 65536 + 5},
        {"file with a length", "0123456789", kWhole, 65536, "none", false, 10},
        {"exactly the window", "", 99, 100, "none", true, 100},
        {"beyond the window", "", 99, 101, "OutOfBounds", false, 0},
        {"unrepresentable length", "", kWhole, 1ull << 63, "bad_alloc", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every row uses the same name, so the content is written anew to drop the length the row
        // before may have reserved.
        temp_.Write("f", c.content);
        auto file = Open("f", 0, c.upper);
        // Stays false when Allocate throws, which is what the throwing rows expect.
        bool result = false;
        EXPECT_EQ(Outcome([&] { result = file->Allocate(c.size); }), c.outcome);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(file->Size(), c.sizeAfter);
        if (c.content.empty() && c.result) {
            struct stat status {};
            ASSERT_EQ(stat((temp_ / "f").c_str(), &status), 0);
            // st_blocks counts units of 512 bytes whatever the filesystem's block size. A sparse
            // file would have the right length but too few of them, so this tells reserved space
            // from a mere length.
            EXPECT_GE(static_cast<uint64_t>(status.st_blocks) * 512, c.sizeAfter) << "reserved";
            EXPECT_EQ(temp_.Read("f"), std::string(c.sizeAfter, '\0'));
        } else {
            EXPECT_EQ(temp_.Read("f"), c.content);
        }
    }
}

// The volume's reservation fails in a chosen way (a seccomp filter in a child process): only a
// volume that cannot reserve at all falls back to writing the space out; any other failure is
// reported, and the file is left empty rather than sparse at full length.
TEST_F(SharedFileTest, FailedReservationIsReportedUnlessTheVolumeCannotReserve) {
    constexpr uint64_t kSize = 1 << 20;
    const struct {
        const char* name;
        int error;
        const char* expected;
    } cases[] = {
        {"unsupported: space written out", EOPNOTSUPP, "none true 1048576 reserved"},
        {"device error", EIO, "Unknown false 0 -"},
        {"volume full", ENOSPC, "InsufficientSpace false 0 -"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = std::to_string(c.error);
        // The filter stays for the life of the process, so each row needs a new child.
        const std::string report = test::RunInChild([&]() -> std::string {
            // The file is opened before the filter is installed, so Allocate is the first call on
            // it to run under the filter.
            auto file = Open(name);
            const std::string refused = FailFallocateWith(c.error);
            if (!refused.empty()) return "SKIP: " + refused;
            bool result = false;
            const std::string outcome = Outcome([&] { result = file->Allocate(kSize); });
            struct stat status {};
            if (stat((temp_ / name).c_str(), &status) != 0) return "stat failed";
            const bool reserved = static_cast<uint64_t>(status.st_blocks) * 512 >= kSize;
            // The parts are the outcome, the result, the length and whether the blocks cover it.
            // For ENOSPC the file is back at length 0 with less than 1 MiB of blocks, giving
            // "InsufficientSpace false 0 -".
            return outcome + (result ? " true " : " false ") + std::to_string(status.st_size) +
                   (reserved ? " reserved" : " -");
        });
        // GTEST_SKIP returns from the test, so the remaining rows are not tried either.
        if (report.rfind("SKIP:", 0) == 0) GTEST_SKIP() << report;
        EXPECT_EQ(report, c.expected);
    }
}

TEST_F(SharedFileTest, OnlyBytesOnDiskCanBeMapped) {
    temp_.Write("f", Pattern(0, 5000));
    auto file = Open("f", 10, kWhole);
    EXPECT_EQ(Outcome([&] { file->CreateMemoryMap(10, 4999); }), "none");
    EXPECT_EQ(Outcome([&] { file->CreateMemoryMap(4000, 5000); }), "InvalidMap");
    EXPECT_EQ(Outcome([&] { file->CreateMemoryMap(9, 100); }), "OutOfBounds");
    EXPECT_EQ(Outcome([&] { file->CreateMemoryMap(100, 99); }), "OutOfBounds");
    EXPECT_EQ(Outcome([&] { file->CreateMemoryMap(); }), "InvalidMap");  // up to 2^64 - 1
    // Without arguments the map takes the file's own window. "g" is new and empty, so even a
    // modest window has nothing to map.
    EXPECT_EQ(Outcome([&] { Open("g", 0, 4999)->CreateMemoryMap(); }), "InvalidMap");
}

// mmap takes only offsets that are multiples of the page size, so the mapping must start lower
// than the window and the pointers handed out must skip the difference. With 4096-byte pages the
// window is 4196..8242, 4047 bytes over two pages; mapping starts at 4096 and the window 100 bytes
// into it.
TEST_F(SharedFileTest, UnalignedWindowMapsFromThePageBelowIt) {
    const uint64_t page = PageSize();
    const std::string original = Pattern(0, 3 * page);
    temp_.Write("f", original);
    auto file = Open("f");
    const uint64_t lower = page + 100;
    const uint64_t upper = 2 * page + 50;
    auto map = file->CreateMemoryMap(lower, upper);
    map->Fetch();

    EXPECT_EQ(std::string(reinterpret_cast<const char*>(map->ReadAll()), upper - lower + 1),
              original.substr(lower, upper - lower + 1));
    const test::ProcessedWindow seen = test::Processed(*map);
    EXPECT_EQ(seen.bytes, map->ReadAll());
    EXPECT_EQ(seen.length, upper - lower + 1);
    EXPECT_EQ(map->GetPointer(), lower);
    // Read hands out the address at the position and then moves on by the length. From the
    // window's start that is the same address as ReadAll, and the position becomes lower + 10.
    EXPECT_EQ(map->Read(10), map->ReadAll());
    EXPECT_EQ(map->GetPointer(), lower + 10);
    EXPECT_EQ(map->Read(0), nullptr);

    // Writing at the first and the last byte shows that both ends are placed right; the full
    // comparison below would also reveal a change just outside them.
    map->SetPointer(lower);
    EXPECT_EQ(map->Write("XYZ", 3), 3u);
    map->SetPointer(upper);
    EXPECT_EQ(map->Write("!", 1), 1u);
    // The map is flushed and then released before the file is read back.
    map->Flush();
    map.reset();
    std::string expected = original;
    expected.replace(lower, 3, "XYZ");
    expected.replace(upper, 1, "!");
    EXPECT_EQ(temp_.Read("f"), expected);
}

TEST_F(SharedFileTest, ExecuteBitsAreAddedAndRemoved) {
    auto file = Open("f");
    // Reads the mode from disk at each call, so both checks see what the call before them did.
    const auto mode = [&] { return fs::status(temp_ / "f").permissions() & fs::perms::all; };
    EXPECT_TRUE(file->AllowExecute());
    // 0111 is the execute bit of owner, group and others; all three must be set, and later all
    // three cleared.
    EXPECT_EQ(mode() & fs::perms(0111), fs::perms(0111));
    EXPECT_TRUE(file->DenyExecute());
    EXPECT_EQ(mode() & fs::perms(0111), fs::perms::none);
}

TEST_F(SharedFileTest, ClonesHaveTheirOwnWindow) {
    temp_.Write("f", Pattern(0, 100));
    auto file = Open("f", 0, 99);
    // The clone has the narrower window 10..19 on the same file: its write at 10 is seen through
    // the first object below, while offset 20 is refused although the first object allows it.
    auto clone = file->Clone(10, 19);
    EXPECT_EQ(clone->GetContext(), file->GetContext());
    EXPECT_EQ(clone->Write(10, "abc", 3), 3u);
    EXPECT_EQ(Outcome([&] { clone->Write(20, "d", 1); }), "OutOfBounds");
    // Without arguments a clone takes over the window of its source.
    EXPECT_EQ(file->Clone()->GetUpperBound(), 99u);
    BoundedData::ReadBuffer buffer;
    EXPECT_EQ(file->Read(10, buffer, 3), 3u);
    EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + 3), "abc");
    // 2^63 is above the bound 99, so the window check answers. "g" has an open window that lets it
    // through, and the next check, that the offset fits a signed off_t, reports it instead.
    EXPECT_EQ(Outcome([&] { file->Read(uint64_t{1} << 63, buffer, 1); }), "OutOfBounds");
    EXPECT_EQ(Outcome([&] { Open("g")->Write(uint64_t{1} << 63, "x", 1); }),
              "other: SharedFileImpl: offset not representable as off_t");
    // Cloning goes by the path again, not by the open descriptor: with the name gone it fails
    // although the file is still open here.
    fs::remove(temp_ / "f");
    EXPECT_EQ(Outcome([&] { file->Clone(); }), "NotFound");
}

// A chunk reaches the file in several writes: every byte lands once, in place, whatever the
// offset and length are against the size of one write.
TEST_F(SharedFileTest, WriteAllPlacesEveryByteOfALongBlock) {
    // Starting at 7 keeps each piece off any round boundary, and 196613 bytes leave a short last
    // piece. The x bytes before and after the block show a write that starts too early or runs too
    // far.
    const uint64_t offset = 7;
    const std::string block = Pattern(offset, 3 * 65536 + 5);
    temp_.Write("long", std::string(offset + block.size() + 3, 'x'));
    Open("long")->WriteAll(offset, block.data(), block.size());
    EXPECT_EQ(temp_.Read("long"), std::string(offset, 'x') + block + "xxx");
}

TEST_F(SharedFileTest, TextRoundTripsInPiecesAndRespectsTheWindow) {
    std::string text;
    // The lines differ, so a piece lost, repeated or out of place changes the text. They add up to
    // 8890 bytes.
    for (int i = 0; i < 1000; ++i) text += "line " + std::to_string(i) + "\n";
    auto file = Open("text");
    ASSERT_TRUE(TextWriter::WriteStringToFile(*file, text));
    std::stringstream read;
    ASSERT_TRUE(TextReader::ReadToStringstream(*file, read));
    EXPECT_EQ(read.str(), text);

    // The length is exactly two full reads, so no short piece marks the end; the reader must stop
    // without losing or repeating one.
    const std::string exact(2 * BoundedData::kReadSize, 'e');
    auto exactFile = Open("exact");
    ASSERT_TRUE(TextWriter::WriteStringToFile(*exactFile, exact));
    std::stringstream exactRead;
    ASSERT_TRUE(TextReader::ReadToStringstream(*exactFile, exactRead));
    EXPECT_EQ(exactRead.str(), exact);

    // The window holds 10 bytes and the text has 12. It is refused as a whole, before a first part
    // reaches the file.
    auto small = Open("small", 0, 9);
    EXPECT_FALSE(TextWriter::WriteStringToFile(*small, "hello world!"));
    EXPECT_EQ(small->Size(), 0u);
    std::stringstream none;
    // The text file is longer than this window, and reading reports failure instead of handing
    // over a cut text as if it were complete.
    EXPECT_FALSE(TextReader::ReadToStringstream(*Open("text", 0, 9), none));

    // Writer and reader both count from the window's lower bound: the text lands at 100, and the
    // 100 bytes before it are a gap that reads as zeros.
    auto inner = Open("inner", 100, kWhole);  // text starts at the window's first byte
    ASSERT_TRUE(TextWriter::WriteStringToFile(*inner, "abc"));
    EXPECT_EQ(temp_.Read("inner"), std::string(100, '\0') + "abc");
    std::stringstream innerRead;
    ASSERT_TRUE(TextReader::ReadToStringstream(*inner, innerRead));
    EXPECT_EQ(innerRead.str(), "abc");
}

// Linux's /dev/full fails every write with ENOSPC, which gives a full disk without filling one.
// Write throws, while the text writer turns the same failure into false.
TEST_F(SharedFileTest, WritingToAFullDeviceIsInsufficientSpace) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "this system has no /dev/full";
    auto full = fs_.OpenSharedFile("/dev", "full", OpenType::OpenExisting, true, 0, kWhole);
    const std::string data(1024, 'x');
    EXPECT_EQ(Outcome([&] { full->Write(0, data.data(), data.size()); }), "InsufficientSpace");
    EXPECT_FALSE(TextWriter::WriteStringToFile(*full, data));
}

// Paths below the root come from downloaded manifests; a link already in the destination must
// not lead a file, or a folder made for one, anywhere else.
TEST_F(SharedFileTest, LinksBelowTheRootAreNeverFollowed) {
    // The rows put the link last in the path or in the middle, and use types that open as well as
    // types that create. The folder that must stay untouched is a second temporary folder.
    TempFolder outside;
    outside.Write("target.bin", "theirs");
    fs::create_directories(temp_ / "dest");
    fs::create_symlink(outside / "target.bin", temp_ / "dest/file.bin");
    fs::create_symlink(outside.Path(), temp_ / "dest/folder");
    const std::string dest = temp_ / "dest";
    const struct {
        const char* name;
        const char* relative;
        OpenType type;
    } cases[] = {
        {"link to a file", "file.bin", OpenType::OpenOrCreate},
        {"link to a file, existing", "file.bin", OpenType::OpenExisting},
        {"link to a file, read-only", "file.bin", OpenType::OpenExistingReadOnly},
        {"link to a folder", "folder", OpenType::OpenOrCreate},
        {"through a folder link", "folder/target.bin", OpenType::OpenExisting},
        {"new file through a folder link", "folder/new.bin", OpenType::OpenOrCreate},
        {"new folder through a folder link", "folder/sub/new.bin", OpenType::CreateNew},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Outcome([&] { fs_.OpenSharedFile(dest, c.relative, c.type, true, 0, kWhole); }),
                  "BadPath")
            << c.name;
    }
    EXPECT_EQ(outside.Read("target.bin"), "theirs");
    // The single entry left is target.bin, so neither new.bin nor the folder sub was made before
    // the path was refused.
    EXPECT_EQ(std::distance(fs::directory_iterator(outside.Path()), fs::directory_iterator()), 1);

    // The root itself is the caller's choice and may be a link.
    fs::create_symlink(dest, temp_ / "root-link");
    // The missing folder "a" is created on the way, and the file turns up under dest, which shows
    // that the link used as root was followed.
    EXPECT_EQ(Outcome([&] {
                  fs_.OpenSharedFile(temp_ / "root-link", "a/b.bin", OpenType::CreateNew, true, 0,
                                     kWhole);
              }),
              "none");
    EXPECT_TRUE(fs::is_regular_file(temp_ / "dest/a/b.bin"));
}

// Run unprivileged, since root may write any file: a file the user may only read can still be
// opened, read and mapped, and nothing changes it.
TEST_F(SharedFileTest, ReadOnlyFilesAreReadAndMappedButNeverChanged) {
    temp_.Write("ro.bin", "readonly");
    fs::permissions(temp_ / "ro.bin", fs::perms(0444));
    const std::string report = test::RunInChild([&]() -> std::string {
        // Groups and group id must go before the user id, because once that is no longer root the
        // process may not change them. The step cannot be taken back, so it happens in the child;
        // a user who is not root skips it.
        if (geteuid() == 0 &&
            (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)) {
            return "SKIP: cannot drop root privileges";
        }
        posix::FilesystemImpl fs;
        std::string failures;
        // Differences are collected as text because a failed expectation recorded in the child's
        // memory would not reach the parent. Nothing collected means success.
        const auto expect = [&](const char* what, const std::string& outcome,
                                const std::string& wanted) {
            if (outcome != wanted) failures += std::string(what) + ": " + outcome + "; ";
        };
        // Write access is refused to this user; the same file then opens with the read-only type.
        expect("read-write open", Outcome([&] {
                   fs.OpenSharedFile(temp_.Path(), "ro.bin", OpenType::OpenExisting, true, 0,
                                     kWhole);
               }),
               "Inaccessible");
        auto file = fs.OpenSharedFile(temp_.Path(), "ro.bin", OpenType::OpenExistingReadOnly, true,
                                      0, kWhole);
        // The window 0..7 is exactly the eight bytes of "readonly".
        auto map = file->CreateMemoryMap(0, 7);
        map->Fetch();
        if (std::string(reinterpret_cast<const char*>(map->ReadAll()), 8) != "readonly")
            failures += "mapped bytes; ";
        // The map has to refuse by itself: storing into a page mapped for reading would raise a
        // signal and not return an error.
        expect("map write", Outcome([&] { map->Write("x", 1); }), "Inaccessible");
        expect("file write", Outcome([&] { file->Write(0, "x", 1); }), "Unknown");
        // The file already has a length, so Allocate answers false without an exception.
        if (file->Allocate(100)) failures += "allocated; ";
        expect("flush", Outcome([&] { file->Flush(); }), "none");
        SharedFile::ReadBuffer buffer;
        // A clone must keep the read-only type, since asking for write access would fail as the
        // first open did.
        if (file->Clone()->Read(0, buffer, 4) != 4) failures += "clone read; ";
        return failures;
    });
    if (report.rfind("SKIP:", 0) == 0) GTEST_SKIP() << report;
    EXPECT_EQ(report, "");
    EXPECT_EQ(temp_.Read("ro.bin"), "readonly");
}

// A volume that really runs out of space: a small tmpfs, mounted in a private mount namespace
// of a child process so that nothing leaks into the machine's mounts.
TEST_F(SharedFileTest, SmallVolumeRunsOutOfSpace) {
    const std::string mountPoint = temp_ / "small";
    fs::create_directories(mountPoint);
    const std::string report = test::RunInChild([&]() -> std::string {
        if (unshare(CLONE_NEWNS) != 0)
            return "SKIP: no private mount namespace (" + std::string(std::strerror(errno)) + ")";
        // Mounts often propagate between namespaces, and then a new one would show up outside in
        // spite of unshare. Making the whole tree private first prevents that, so the order of the
        // two mounts matters.
        if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=256k") != 0) {
            return "SKIP: cannot mount a small tmpfs (" + std::string(std::strerror(errno)) + ")";
        }
        posix::FilesystemImpl fs;
        std::string failures;
        const auto expect = [&](const char* what, const std::string& outcome,
                                const std::string& wanted) {
            if (outcome != wanted) failures += std::string(what) + ": " + outcome + "; ";
        };
        // More than 262144 bytes would mean that the space of the volume under the mount point was
        // measured instead of the tmpfs.
        if (fs.GetAvailableSpace(mountPoint) > 256 * 1024) failures += "space; ";

        auto reserved =
            fs.OpenSharedFile(mountPoint, "reserved", OpenType::CreateNew, true, 0, kWhole);
        expect("allocate", Outcome([&] { reserved->Allocate(1 << 20); }), "InsufficientSpace");
        // A failed reservation must take the length back to 0, which also leaves the small volume
        // free for the next step.
        if (reserved->Size() != 0) failures += "allocate left a length; ";

        auto cached = fs.OpenSharedFile(mountPoint, "cached", OpenType::CreateNew, true, 0, kWhole);
        // The window 0..524287 is twice the size of the volume. Write only fills memory and
        // succeeds; the lack of space comes to light at Flush.
        auto cache = cached->CreateSequentialWriteCache(0, (512 << 10) - 1, 0);
        const std::string data = Pattern(0, 512 << 10);
        cache->Write(data.data(), data.size());
        expect("cache flush", Outcome([&] { cache->Flush(); }), "InsufficientSpace");
        // Cache and file are let go before the delete, because a deleted file keeps its blocks for
        // as long as it is open.
        cache.reset();
        cached.reset();
        fs.Delete(mountPoint + "/cached", false, true);

        // A sparse file (not preallocated) whose pages cannot be backed: bus errors, caught.
        auto sparse = fs.OpenSharedFile(mountPoint, "sparse", OpenType::CreateNew, true, 0, kWhole);
        // truncate sets a length of 1 MiB without using space, so the map's check for bytes on
        // disk passes. Writing through it needs real pages, and after at most 256 KiB the kernel
        // answers with a bus error, which must arrive as InvalidMap and not end the process.
        if (truncate((mountPoint + "/sparse").c_str(), 1 << 20) != 0) return "truncate failed";
        auto map = sparse->CreateMemoryMap(0, (1 << 20) - 1);
        std::string big(1 << 20, 'b');
        expect("map write", Outcome([&] { map->Write(big.data(), big.size()); }), "InvalidMap");
        return failures;
    });
    if (report.rfind("SKIP:", 0) == 0) GTEST_SKIP() << report;
    EXPECT_EQ(report, "");
}

}  // namespace
}  // namespace pmx::file
