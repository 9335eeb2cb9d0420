#include <algorithm>
#include <atomic>
#include <limits>
#include <memory>
#include <stdexcept>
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

// Two threads write their own halves of one file through the same object, piece by piece, and
// read each piece back while the other writes: no byte may land in the other half.
TEST(ConcurrencyTest, TwoThreadsWriteDisjointWindowsThroughOneSharedFile) {
    constexpr uint64_t kPiece = 512;
    constexpr uint64_t kPieces = 2000;
    constexpr uint64_t kHalf = kPiece * kPieces;
    test::TempFolder temp;
    posix::FilesystemImpl fs;
    auto file = fs.OpenSharedFile(temp.Path(), "f", OpenType::CreateNew, true, 0, 2 * kHalf - 1);
    std::vector<std::string> failures(2);
    std::vector<std::thread> threads;
    for (uint64_t half = 0; half < 2; ++half) {
        threads.emplace_back([&, half] {
            SharedFile::ReadBuffer readBack;
            for (uint64_t at = half * kHalf; at < (half + 1) * kHalf; at += kPiece) {
                const std::string bytes = Pattern(at, kPiece);
                const std::string outcome = Outcome([&] {
                    if (file->Write(at, bytes.data(), kPiece) != kPiece ||
                        file->Read(at, readBack, kPiece) != kPiece ||
                        std::string(readBack.begin(), readBack.begin() + kPiece) != bytes) {
                        throw std::runtime_error("piece differs");
                    }
                });
                if (outcome != "none") failures[half] += std::to_string(at) + ": " + outcome + "; ";
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(failures[0], "");
    EXPECT_EQ(failures[1], "");
    file.reset();
    EXPECT_TRUE(temp.Read("f") == Pattern(0, 2 * kHalf)) << "bytes differ";
}

// Handles of one file race to reserve it: the same object, a clone and separate opens through
// the file system's context. Exactly one of them gives the file its size.
TEST(ConcurrencyTest, OneOfManyHandlesReservesTheFile) {
    constexpr uint64_t kSize = 1 << 20;
    constexpr int kThreads = 8;
    test::TempFolder temp;
    posix::FilesystemImpl fs;
    const auto open = [&] {
        return fs.OpenSharedFile(temp.Path(), "f", OpenType::OpenOrCreate, true, 0, kWhole);
    };
    auto shared = open();
    std::vector<std::shared_ptr<SharedFile>> handles = {shared, shared, shared->Clone()};
    while (handles.size() < kThreads) handles.push_back(open());
    std::atomic<int> reserved{0};
    std::vector<std::string> failures(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            failures[t] = Outcome([&] { reserved += handles[t]->Allocate(kSize) ? 1 : 0; });
        });
    }
    for (auto& thread : threads) thread.join();
    for (const auto& failure : failures) EXPECT_EQ(failure, "none");
    EXPECT_EQ(reserved, 1);
    EXPECT_EQ(shared->Size(), kSize);
}

// The updater's window thread makes the product folder while the engine's log thread makes a
// folder and a file inside it: whoever loses a mkdir race still ends up with a folder, and that
// is success.
TEST(ConcurrencyTest, ThreadsCreatingOneDeepPathAtOnceAllSucceed) {
    constexpr int kRounds = 40;
    constexpr int kThreads = 8;
    posix::FilesystemImpl fs;
    test::TempFolder temp;
    for (int round = 0; round < kRounds; ++round) {
        // The data folder exists; everything below it is made by whoever comes first.
        const std::string root = temp / std::to_string(round);
        ASSERT_TRUE(fs.AddDirectory(root));
        const std::string folder = root + "/product/a/b/c";
        std::atomic<int> ready{0};
        std::atomic<int> failures{0};
        std::vector<std::string> errors(kThreads);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                ready.fetch_add(1);
                while (ready.load() < kThreads) std::this_thread::yield();
                try {
                    if (t % 2 == 0) {
                        if (!fs.Establish(folder)) throw std::runtime_error("Establish: false");
                        if (!fs.EstablishNoThrow(folder)) throw std::runtime_error("NoThrow");
                    } else {
                        fs.OpenSharedFile(root, "product/a/b/c/logs/" + std::to_string(t),
                                          OpenType::OpenOrCreate, false, 0, kWhole);
                    }
                } catch (const std::exception& e) {
                    errors[t] = e.what();
                    failures.fetch_add(1);
                }
            });
        }
        for (std::thread& thread : threads) thread.join();
        for (int t = 0; t < kThreads; ++t) {
            EXPECT_EQ(errors[t], "") << "round " << round << ", thread " << t;
        }
        ASSERT_EQ(failures.load(), 0) << "round " << round;
    }
}

}  // namespace
}  // namespace pmx::file
