/*
 * Checks a cache that holds one window of a file in memory and puts it on disk at Flush, if need
 * be after waiting for the bytes before the window. Each test opens the file "f", makes caches
 * from it, writes at their positions and reads the result back from disk through temp_. Caches
 * made from one file share its monitor, which is how a later window learns that an earlier one has
 * been written. The last argument at creation is the longest wait in seconds, and zero means no
 * wait.
 */
#include <atomic>
#include <chrono>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "file/FileSizeMonitor.h"
#include "file/MemoryMappedData.h"
#include "file/SequentialWriteCache.h"
#include "file/SharedFile.h"
#include "file/posix/FilesystemImpl.h"
#include "tests/file/FileTestSupport.h"

namespace pmx::file {
namespace {

using test::Outcome;
using test::Pattern;

constexpr uint64_t kWhole = std::numeric_limits<uint64_t>::max();
constexpr uint64_t kLongWait = 120;  // seconds; a correct run never waits this long

class SequentialWriteCacheTest : public ::testing::Test {
protected:
    // OpenOrCreate lets a test put content into "f" beforehand or start from an empty file.
    std::shared_ptr<SharedFile> Open() {
        return fs_.OpenSharedFile(temp_.Path(), "f", OpenType::OpenOrCreate, true, 0, kWhole);
    }
    // ReadAll gives a bare pointer to the window's first byte, so n must not exceed the window's
    // length.
    static std::string Bytes(const std::shared_ptr<MemoryMappedData>& cache, std::size_t n) {
        return std::string(reinterpret_cast<const char*>(cache->ReadAll()), n);
    }

    test::TempFolder temp_;
    posix::FilesystemImpl fs_;
};

TEST_F(SequentialWriteCacheTest, WindowBeyondTheEndStartsZeroFilled) {
    auto file = Open();
    // Both bounds belong to the window, so 100..199 is 100 bytes. The file has none of them, and
    // neither making nor reading the cache lengthens it.
    auto cache = file->CreateSequentialWriteCache(100, 199, 0);
    EXPECT_EQ(Bytes(cache, 100), std::string(100, '\0'));
    EXPECT_EQ(file->Size(), 0u);
}

// The file ends at 150, inside the window 100..199. Offsets 100..149 come from disk, 150..159 are
// zeros, 160..169 hold the digits and 170..199 are zeros again, so the flushed file is 150 + 10 +
// 10 + 30 = 200 bytes long.
TEST_F(SequentialWriteCacheTest, FetchKeepsTheBytesAlreadyOnDisk) {
    const std::string original = Pattern(0, 150);
    temp_.Write("f", original);
    auto file = Open();
    auto cache = file->CreateSequentialWriteCache(100, 199, 0);
    cache->SetPointer(160);
    EXPECT_EQ(cache->Write("0123456789", 10), 10u);
    EXPECT_EQ(cache->GetPointer(), 170u);
    EXPECT_EQ(Bytes(cache, 50), original.substr(100));
    cache->Flush();
    EXPECT_EQ(temp_.Read("f"),
              original + std::string(10, '\0') + "0123456789" + std::string(30, '\0'));
}

TEST_F(SequentialWriteCacheTest, FlushWithoutWritingLeavesTheFileAsItWas) {
    const std::string original = Pattern(0, 200);
    temp_.Write("f", original);
    auto file = Open();
    // The file goes on past the window, so this also shows that bytes 100..199 are neither cut off
    // nor changed.
    file->CreateSequentialWriteCache(0, 99, 0)->Flush();
    EXPECT_EQ(temp_.Read("f"), original);
}

TEST_F(SequentialWriteCacheTest, ReadsMoveThroughTheWindow) {
    temp_.Write("f", Pattern(0, 300));
    // The file handle is a temporary that is gone after this line; the cache has to work without
    // it.
    auto cache = Open()->CreateSequentialWriteCache(100, 299, 0);
    BoundedData::ReadBuffer buffer;
    // Ten bytes from 290 take the position to 300, one past the last offset 299, where even one
    // more byte is out of bounds.
    cache->SetPointer(290);
    EXPECT_EQ(cache->Read(buffer, 10), 10u);
    EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + 10), Pattern(290, 10));
    EXPECT_EQ(Outcome([&] { cache->Read(buffer, 1); }), "OutOfBounds");
    EXPECT_EQ(cache->Read(0), nullptr);
    const test::ProcessedWindow seen = test::Processed(*cache);
    EXPECT_EQ(seen.bytes, cache->ReadAll());
    EXPECT_EQ(seen.length, 200u);
}

// The later window is flushed first; it must not reach the file before the earlier one.
TEST_F(SequentialWriteCacheTest, LaterWindowWaitsForTheEarlierOne) {
    auto file = Open();
    auto first = file->CreateSequentialWriteCache(0, 99, kLongWait);
    auto second = file->CreateSequentialWriteCache(100, 199, kLongWait);
    // Neither cache has its position set: it starts at the window's lower bound.
    first->Write(Pattern(0, 100).data(), 100);
    second->Write(Pattern(100, 100).data(), 100);

    // Atomic because the main thread polls the first flag while the other thread runs.
    std::atomic<bool> secondFlushed{false};
    std::atomic<bool> secondSawFirst{false};
    std::thread later([&] {
        second->Flush();
        // The earlier window must already be on disk when the later flush returns.
        secondSawFirst = temp_.Read("f").substr(0, 100) == Pattern(0, 100);
        secondFlushed = true;
    });
    // The earlier window is held back until the later flush is seen waiting for it; a flush
    // that does not wait returns instead (or never shows up as a waiter within the bound).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kLongWait / 2);
    // The deadline is 60 seconds, half of the cache's own wait of 120, so the checks below run
    // before that wait can expire.
    while (file->GetMonitor()->GetWaiterCount() == 0 && !secondFlushed &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // These are EXPECT and not ASSERT: leaving the test before the join would destroy a running
    // std::thread and end the process.
    EXPECT_EQ(file->GetMonitor()->GetWaiterCount(), 1u);
    EXPECT_FALSE(secondFlushed);
    EXPECT_EQ(file->Size(), 0u);
    first->Flush();
    later.join();
    EXPECT_TRUE(secondSawFirst);
    EXPECT_EQ(file->GetMonitor()->GetWaiterCount(), 0u);
    EXPECT_EQ(temp_.Read("f"), Pattern(0, 200));
    EXPECT_EQ(file->GetMonitor()->GetProjectedFileSize(), 200u);
}

TEST_F(SequentialWriteCacheTest, WithoutWaitTheLaterWindowIsWrittenAtOnce) {
    auto file = Open();
    auto second = file->CreateSequentialWriteCache(100, 199, 0);
    second->Write(Pattern(100, 100).data(), 100);
    // Nothing has written 0..99, so the file gets a gap there that reads as zeros.
    second->Flush();
    EXPECT_EQ(temp_.Read("f"), std::string(100, '\0') + Pattern(100, 100));
}

TEST_F(SequentialWriteCacheTest, WaitThatRunsOutWritesAnyway) {
    auto file = Open();
    // The one-second wait is for bytes 0..99, which never come; Flush then writes without an
    // error.
    auto second = file->CreateSequentialWriteCache(100, 199, 1);
    second->Write(Pattern(100, 100).data(), 100);
    second->Flush();
    EXPECT_EQ(temp_.Read("f"), std::string(100, '\0') + Pattern(100, 100));
}

TEST_F(SequentialWriteCacheTest, BytesAlreadyOnDiskCountAsWrittenInOrder) {
    temp_.Write("f", Pattern(0, 100));
    auto file = Open();
    auto cache = file->CreateSequentialWriteCache(100, 199, kLongWait);
    cache->Write(Pattern(100, 100).data(), 100);
    cache->Flush();  // must not wait: the monitor learnt the file's size at creation
    EXPECT_EQ(temp_.Read("f"), Pattern(0, 200));
}

TEST_F(SequentialWriteCacheTest, ConstructionNeedsAMonitorAndRepresentableWindow) {
    auto file = Open();
    try {
        // The null monitor must be refused in the constructor; FAIL is reached only when nothing
        // was thrown.
        SequentialWriteCache(file->Clone(), nullptr, 0, 9, 0);
        FAIL() << "no exception";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "SequentialWriteCache constructor received null monitor");
    }
    // The window 0..2^64 - 1 holds 2^64 bytes, one more than 64 bits can count: upper - lower + 1
    // wraps to 0. It has to end as bad_alloc and not as an empty buffer.
    EXPECT_EQ(
        Outcome([&] { SequentialWriteCache(file->Clone(), file->GetMonitor(), 0, kWhole, 0); }),
        "bad_alloc");
    EXPECT_EQ(Outcome([&] { file->CreateSequentialWriteCache(10, 9, 0); }), "OutOfBounds");
}

}  // namespace
}  // namespace pmx::file
