#include <algorithm>
#include <atomic>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "file/MemoryMappedData.h"
#include "file/SharedFile.h"
#include "file/posix/FilesystemImpl.h"
#include "tests/file/FileTestSupport.h"

namespace pmx::file {
namespace {

using test::Outcome;
using test::Pattern;

constexpr uint64_t kWhole = std::numeric_limits<uint64_t>::max();

// Chunk workers the way the transfer drives them: each thread takes the next chunk, gets a map
// (bytes on disk) or a cache (bytes beyond the end), fetches it, writes the chunk in uneven
// pieces and releases it; all threads share one file and its operation context.
TEST(ConcurrencyTest, ManyThreadsWriteDisjointWindowsThroughMapsAndCaches) {
    const struct {
        const char* name;
        uint64_t fileSize;
        uint64_t chunkSize;
        uint64_t preallocated;  // bytes reserved before the chunks start
        int threads;
    } cases[] = {
        {"maps, unaligned chunks", (4 << 20) + 1234, (64 << 10) + 17, (4 << 20) + 1234, 8},
        {"caches", 4 << 20, 64 << 10, 0, 8},
        {"maps then caches", (3 << 20) + 99, 50000, 1 << 20, 6},
        {"one thread", 1 << 20, 4096, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempFolder temp;
        posix::FilesystemImpl fs;
        auto file = fs.OpenSharedFile(temp.Path(), "data.bin", OpenType::CreateNew, true, 0,
                                      c.fileSize - 1);
        if (c.preallocated != 0) {
            ASSERT_TRUE(file->Allocate(c.preallocated));
        }
        const uint64_t chunks = (c.fileSize + c.chunkSize - 1) / c.chunkSize;
        std::atomic<uint64_t> next{0};
        std::atomic<int> maps{0};
        std::atomic<int> caches{0};
        std::vector<std::string> failures(c.threads);
        std::vector<std::thread> threads;
        for (int t = 0; t < c.threads; ++t) {
            threads.emplace_back([&, t] {
                for (uint64_t i; (i = next++) < chunks;) {
                    const uint64_t lower = i * c.chunkSize;
                    const uint64_t upper = std::min(lower + c.chunkSize, c.fileSize) - 1;
                    const std::string outcome = Outcome([&] {
                        const bool onDisk = file->Size() > upper;
                        auto map = onDisk ? file->CreateMemoryMap(lower, upper)
                                          : file->CreateSequentialWriteCache(lower, upper, 60);
                        ++(onDisk ? maps : caches);
                        map->Fetch();
                        const std::string bytes = Pattern(lower, upper - lower + 1);
                        for (std::size_t at = 0; at < bytes.size();) {
                            const std::size_t piece = std::min<std::size_t>(
                                bytes.size() - at, 1000 + (at * 7 + i) % 3000);
                            if (map->Write(bytes.data() + at, piece) != piece) return;
                            at += piece;
                        }
                        if (!onDisk) map->Flush();
                    });
                    if (outcome != "none") failures[t] += std::to_string(i) + ": " + outcome;
                }
            });
        }
        for (auto& thread : threads) thread.join();
        for (const auto& failure : failures) EXPECT_EQ(failure, "");
        EXPECT_EQ(maps + caches, static_cast<int>(chunks));
        EXPECT_EQ(maps > 0, c.preallocated != 0);
        EXPECT_EQ(caches > 0, c.preallocated < c.fileSize);
        file.reset();
        const std::string written = temp.Read("data.bin");
        ASSERT_EQ(written.size(), c.fileSize);
        EXPECT_TRUE(written == Pattern(0, c.fileSize)) << "bytes differ";
    }
}

}  // namespace
}  // namespace pmx::file
