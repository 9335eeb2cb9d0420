// pmx-get killed with SIGKILL at chosen moments of one download and started again each time with
// the same command: it must restore the transfer from its record, fetch again only what is not on
// disk, and finish byte-exact.
#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <sys/wait.h>

#include "tests/file/FileTestSupport.h"
#include "tests/tools/ServedPackage.h"
#include "tests/tools/ToolTestSupport.h"
#include "tools/get/GetExitCode.h"

namespace pmx::tools {
namespace {

using file::test::TempFolder;
using test::ServedPackage;

constexpr uint64_t kChunk = 64 * 1024;

using ChunkId = std::pair<std::string, uint64_t>;

// What of the package is on disk: the chunks that are not there byte-exact, and the files
// that are.
struct DiskState {
    std::set<ChunkId> missing;
    std::size_t completeFiles = 0;
};

uint32_t SeedOfThisRun() {
    if (const char* given = std::getenv("PMX_TEST_SEED")) {
        return static_cast<uint32_t>(std::strtoul(given, nullptr, 10));
    }
    return std::random_device()();
}

class CrashResumeTest : public ::testing::Test {
protected:
    CrashResumeTest()
        : package_(folder_,
                   {{"big.bin", test::RandomBytes(2 * 1024 * 1024 + 123, 1)},
                    {"docs/mid.bin", test::RandomBytes(512 * 1024 + 7, 2)},
                    {"docs/small.bin", test::RandomBytes(70000, 3)},
                    {"docs/empty", ""},
                    {"lib/tail.bin", test::RandomBytes(1024 * 1024, 4)}},
                   kChunk, 2) {}

    std::string Dest() const { return folder_ / "dest"; }

    DiskState Disk() const {
        DiskState state;
        for (const ServedPackage::File& file : package_.Files()) {
            const std::string onDisk = folder_.Read("dest/" + file.path);
            state.completeFiles +=
                std::filesystem::exists(Dest() + "/" + file.path) && onDisk == file.bytes;
            for (uint64_t at = 0; at < file.bytes.size(); at += kChunk) {
                if (onDisk.size() < at || onDisk.compare(at, kChunk, file.bytes, at, kChunk) != 0) {
                    state.missing.insert({file.path, at / kChunk});
                }
            }
        }
        return state;
    }

    // The requests a run made must all be for chunks that were not on disk when it started,
    // each at most once: what a killed run had fetched and written is trusted, whatever it was
    // doing at the kill. Reports what came down again after a kill (`point` not empty).
    void ExpectOnlyMissingChunksFetched(const std::string& point, const DiskState& before,
                                        const std::set<ChunkId>& requestedBefore,
                                        const ServedPackage::Mark& mark) const {
        uint64_t missingBytes = 0;
        for (const auto& [path, chunk] : before.missing) {
            const auto file = std::find_if(package_.Files().begin(), package_.Files().end(),
                                           [&](const auto& f) { return f.path == path; });
            missingBytes += std::min<uint64_t>(kChunk, file->bytes.size() - chunk * kChunk);
        }
        uint64_t bytes = 0;
        uint64_t againBytes = 0;
        std::set<ChunkId> again;
        for (const ServedPackage::ChunkRequest& request : package_.ChunkRequestsSince(mark)) {
            const ChunkId chunk(request.path, request.chunk);
            EXPECT_EQ(before.missing.count(chunk), 1u)
                << request.path << " chunk " << request.chunk << " was on disk already";
            bytes += request.bytes;
            if (requestedBefore.count(chunk) != 0) {
                again.insert(chunk);
                againBytes += request.bytes;
            }
        }
        EXPECT_LE(bytes, missingBytes);
        if (point.empty()) return;
        std::size_t inFlight = 0;
        for (const ChunkId& chunk : before.missing) inFlight += requestedBefore.count(chunk);
        std::cout << "[ restart ] after the kill " << point << ": " << inFlight
                  << " chunks were in flight, " << before.missing.size() - inFlight
                  << " never requested; downloaded again " << again.size() << " chunks, "
                  << againBytes << " bytes\n";
    }

    TempFolder folder_;
    ServedPackage package_;
};

TEST_F(CrashResumeTest, KilledAtAnyMomentTheSameCommandFinishesFetchingOnlyWhatIsMissing) {
    const uint32_t seed = SeedOfThisRun();
    std::cout << "[ seed ] PMX_TEST_SEED=" << seed << '\n';
    RecordProperty("seed", std::to_string(seed));
    std::mt19937 random(seed);
    const std::size_t earlyRequests = 1 + random() % 4;
    const std::size_t midFileRequests = 4 + random() % 24;

    // One run's view: the chunk requests it made and its standard output so far.
    struct Running {
        const ServedPackage& package;
        const ServedPackage::Mark mark;
        const TempFolder& output;
        std::size_t Requests(const std::string& path) const {
            std::size_t count = 0;
            for (const auto& request : package.ChunkRequestsSince(mark)) {
                count += path.empty() || request.path == path;
            }
            return count;
        }
    };
    const std::size_t allFiles = package_.Files().size();
    struct KillPoint {
        std::string name;
        std::function<bool(const Running&, const DiskState& before)> reached;
    };
    const KillPoint points[] = {
        {"early",
         [&](const Running& run, const DiskState&) { return run.Requests("") >= earlyRequests; }},
        {"mid-file", [&](const Running& run,
                         const DiskState&) { return run.Requests("big.bin") >= midFileRequests; }},
        // The restored transfer checks what is on disk before it fetches anything.
        {"during verification",
         [&](const Running& run, const DiskState&) {
             return run.output.Read("stdout").find("\"event\":\"resumed\"") != std::string::npos;
         }},
        {"between files",
         [&](const Running&, const DiskState& before) {
             return Disk().completeFiles > before.completeFiles;
         }},
        {"right after completion",
         [&](const Running&, const DiskState&) { return Disk().completeFiles == allFiles; }},
        {"none", [](const Running&, const DiskState&) { return false; }},
    };

    std::string lastKill;
    std::set<ChunkId> requestedBefore;
    for (const KillPoint& point : points) {
        SCOPED_TRACE(point.name);
        const DiskState before = Disk();
        const TempFolder output;
        const Running run{package_, package_.Requests(), output};
        const pid_t child = test::SpawnWithOutput(package_.Command(Dest()), output);
        ASSERT_GT(child, 0);
        test::ChildGuard guard(child);
        int status = 0;
        bool exited = false;
        ASSERT_TRUE(test::PollUntil(
            [&] {
                exited = waitpid(child, &status, WNOHANG) == child;
                return exited || point.reached(run, before);
            },
            std::chrono::milliseconds(10)));
        if (!exited) {
            kill(child, SIGKILL);
            ASSERT_EQ(waitpid(child, &status, 0), child);
        }
        guard.Release();
        ASSERT_TRUE(package_.WaitForIdleNodes());
        ExpectOnlyMissingChunksFetched(lastKill, before, requestedBefore, run.mark);
        for (const auto& request : package_.ChunkRequestsSince(run.mark)) {
            requestedBefore.insert({request.path, request.chunk});
        }
        if (exited) {
            // A run may finish before its kill point (the last one always does).
            ASSERT_TRUE(WIFEXITED(status));
            ASSERT_EQ(WEXITSTATUS(status), GetExitCode::kSuccess) << output.Read("stderr");
            if (point.name == "none") break;
            lastKill.clear();
        } else {
            lastKill = point.name;
        }
    }
    const DiskState after = Disk();
    EXPECT_EQ(after.completeFiles, allFiles);
    EXPECT_TRUE(after.missing.empty());
}

}  // namespace
}  // namespace pmx::tools
