// pmx-get downloading onto a volume that fills up part-way: the transfer stops with a retryable
// InsufficientSpace error and its exit status, no file claims space it has not got, and once
// space is freed the same command finishes byte-exact. The volume is a small tmpfs mounted in a
// private mount namespace: the test runs itself again under `unshare -rm` and mounts it there.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>

#include "tests/file/FileTestSupport.h"
#include "tests/tools/ServedPackage.h"
#include "tests/tools/ToolTestSupport.h"
#include "tools/get/GetExitCode.h"

namespace pmx::tools {
namespace {

namespace fs = std::filesystem;
using file::test::TempFolder;
using test::HttpFault;
using test::ServedPackage;

constexpr char kInsideNamespace[] = "PMX_TEST_INSIDE_MOUNT_NAMESPACE";
constexpr uint64_t kChunk = 64 * 1024;
constexpr uint64_t kFileSize = 1024 * 1024;

// The exit status of `args` run to its end with output to `folder`, or -1.
int RunToEnd(const std::vector<std::string>& args, const TempFolder& folder) {
    const pid_t child = test::SpawnWithOutput(args, folder);
    int status = 0;
    if (child <= 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// A tmpfs of `size` bytes at `path`, unmounted again when it goes.
class SmallVolume {
public:
    SmallVolume(std::string path, uint64_t size) : path_(std::move(path)) {
        fs::create_directories(path_);
        const std::string options = "size=" + std::to_string(size);
        mounted_ =
            ::mount("tmpfs", path_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
    }
    ~SmallVolume() {
        if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
    }
    bool Mounted() const { return mounted_; }
    uint64_t FreeBytes() const {
        struct statvfs volume {};
        if (::statvfs(path_.c_str(), &volume) != 0) return 0;
        return static_cast<uint64_t>(volume.f_bavail) * volume.f_frsize;
    }

private:
    const std::string path_;
    bool mounted_ = false;
};

// Files whose length is not backed by allocated blocks: what a sparse leftover would claim.
std::vector<std::string> UnbackedFiles(const std::string& folder) {
    std::vector<std::string> unbacked;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        struct stat status {};
        if (!entry.is_regular_file() || ::stat(entry.path().c_str(), &status) != 0) continue;
        if (static_cast<uint64_t>(status.st_blocks) * 512 < static_cast<uint64_t>(status.st_size)) {
            unbacked.push_back(entry.path().string());
        }
    }
    return unbacked;
}

void RunInsideTheNamespace() {
    TempFolder folder;
    const SmallVolume volume(folder / "volume", 4 * kFileSize);
    ASSERT_TRUE(volume.Mounted()) << "cannot mount a tmpfs in the namespace";
    const std::string dest = folder / "volume/dest";
    // The run file comes down first, alone: one of its answers is held until the volume is
    // full, so the other files find no room when they are opened.
    HttpFault hold = HttpFault::Hold("/packages/partner/pkg/2.1/first.bin");
    hold.count = 1;
    ServedPackage package(folder,
                          {{"first.bin", test::RandomBytes(kFileSize, 1)},
                           {"docs/second.bin", test::RandomBytes(kFileSize, 2)},
                           {"docs/third.bin", test::RandomBytes(kFileSize / 2 + 3, 3)}},
                          kChunk, 1, "first.bin", {hold});

    TempFolder firstRun;
    const pid_t child = test::SpawnWithOutput(package.Command(dest), firstRun);
    ASSERT_GT(child, 0);
    test::ChildGuard guard(child);
    ASSERT_TRUE(test::PollUntil([&] { return !package.ChunkRequestsSince({0}).empty(); }));
    // Another writer takes all but a little of what is left.
    folder.Write("volume/filler", std::string(volume.FreeBytes() - kFileSize / 4, 'f'));
    package.ReleaseHeld();
    int status = 0;
    ASSERT_TRUE(test::PollUntil([&] { return waitpid(child, &status, WNOHANG) == child; }));
    guard.Release();
    ASSERT_TRUE(WIFEXITED(status));
    const std::string err = firstRun.Read("stderr");
    EXPECT_EQ(WEXITSTATUS(status), GetExitCode::ForError(TransferError::InsufficientSpace)) << err;
    // The one line names the file that did not fit, whichever of them it was, and why.
    EXPECT_EQ(err.rfind("pmx-get: InsufficientSpace: '" + dest + "/", 0), 0u) << err;
    EXPECT_NE(err.find("': No space left on device\n"), std::string::npos) << err;
    EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
    const std::string events = firstRun.Read("stdout");
    const std::size_t error = events.find("{\"event\":\"error\"");
    ASSERT_NE(error, std::string::npos) << events;
    EXPECT_NE(events.find("\"error\":\"InsufficientSpace\",\"retryable\":true", error),
              std::string::npos)
        << events;
    EXPECT_EQ(UnbackedFiles(dest), std::vector<std::string>());

    fs::remove(folder / "volume/filler");
    const ServedPackage::Mark mark = package.Requests();
    TempFolder secondRun;
    ASSERT_EQ(RunToEnd(package.Command(dest), secondRun), GetExitCode::kSuccess)
        << secondRun.Read("stderr");
    EXPECT_NE(secondRun.Read("stdout").find("\"event\":\"resumed\""), std::string::npos);
    for (const ServedPackage::File& file : package.Files()) {
        SCOPED_TRACE(file.path);
        EXPECT_TRUE(folder.Read("volume/dest/" + file.path) == file.bytes);
    }
    // The run file was complete before the volume filled up.
    for (const ServedPackage::ChunkRequest& request : package.ChunkRequestsSince(mark)) {
        EXPECT_NE(request.path, "first.bin") << "chunk " << request.chunk << " fetched again";
    }
}

TEST(DiskFullTest, StopsRetryablyWithoutClaimingSpaceAndFinishesOnceSpaceIsFreed) {
    if (std::getenv(kInsideNamespace)) return RunInsideTheNamespace();

    TempFolder probe;
    if (RunToEnd({"/usr/bin/unshare", "-rm", "/bin/true"}, probe) != 0) {
        GTEST_SKIP() << "unshare -rm is not permitted here: " << probe.Read("stderr");
    }
    TempFolder inner;
    ::setenv(kInsideNamespace, "1", 1);
    const int exitCode =
        RunToEnd({"/usr/bin/unshare", "-rm", fs::read_symlink("/proc/self/exe").string(),
                  "--gtest_filter=DiskFullTest.*"},
                 inner);
    ::unsetenv(kInsideNamespace);
    EXPECT_EQ(exitCode, 0) << inner.Read("stdout") << inner.Read("stderr");
}

}  // namespace
}  // namespace pmx::tools
