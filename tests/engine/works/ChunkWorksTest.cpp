/*
 * Checks the works that map, prefetch, verify and release file chunks, and the counts and error
 * data they leave behind. Some tests run a whole file or chunk work through the harness; others
 * call Execute on single works, in the order map, fill, verify, release. Those works share a chunk
 * record that holds its bounds, checksum, map and byte counts, while the harness holds the
 * progress totals that the tests compare. Helper types set up a mapped chunk, a buffered chunk
 * behind a counting file, and a row of chunks in an unallocated file. The last group runs releases
 * on threads of their own to show that caches are flushed in file order.
 */
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/manifest/FileManifest.h"
#include "engine/works/ChecksumStatusData.h"
#include "engine/works/CreateChunkMapWork.h"
#include "engine/works/LazyParallelVerifyMultipleChunksWork.h"
#include "engine/works/MapAndVerifyChunkWork.h"
#include "engine/works/PrefetchChunkWork.h"
#include "engine/works/ReleaseChunkMapWork.h"
#include "engine/works/TransferSharedMapData.h"
#include "engine/works/VerifyChunkWork.h"
#include "file/ChunkBufferPool.h"
#include "file/FileSizeMonitor.h"
#include "file/MemoryMappedData.h"
#include "tests/engine/works/ChunkHarness.h"

namespace pmx {
namespace {

using test::ChunkHarness;
using test::Crc;
using test::ManifestFile;
using test::Pattern;

// Room for eight hex digits and the terminator, the longest text a 32-bit value can give. "%x"
// pads nothing, so 0x0000000a becomes "a", the form the error summary uses.
std::string Hex(uint32_t value) {
    char text[9];
    std::snprintf(text, sizeof text, "%x", value);
    return text;
}

TEST(ChunkWorksTest, VerifiesFilesOfEveryShapeInPlace) {
    constexpr uint64_t kChunk = 4096;
    // Sizes around the chunk boundary: a single byte, one short of a chunk, exactly one, one over
    // (a second chunk of one byte), and three full chunks with a tail of five.
    const uint64_t sizes[] = {1, kChunk - 1, kChunk, kChunk + 1, 3 * kChunk + 5};
    ChunkHarness harness;
    // One harness serves every size, so its counts add up across files: 1, 4096, 8192, 12289 and
    // finally 24582.
    int64_t total = 0;
    for (const uint64_t size : sizes) {
        SCOPED_TRACE(size);
        const std::string path = "d" + std::to_string(size) + "/nested/f.bin";
        const std::string bytes = Pattern(size, static_cast<unsigned>(size));
        harness.WriteFile(path, bytes);
        const auto manifest = std::make_shared<ManifestFile>(path, bytes, kChunk);
        const WorkStatus status = harness.Run(LazyParallelVerifyMultipleChunksWork::Create(
            harness.iface, manifest, harness.Open(path, size)));
        EXPECT_EQ(status.result, WorkResult::Success);
        total += static_cast<int64_t>(size);
        EXPECT_EQ(harness.Progress().progress, total);
        EXPECT_EQ(harness.Progress().verified, total);
        EXPECT_EQ(harness.ReadFile(path), bytes) << "verification never writes";
    }
    // Bytes found valid on disk count as progress and as verified, but not as transferred, since
    // nothing was received.
    EXPECT_EQ(harness.Progress().transferred, 0);
}

// The file has three full chunks and a tail of 100 bytes, so the damage sits in a middle chunk and
// the reported offset can't be right by being zero.
TEST(ChunkWorksTest, FlippedByteIsReportedWithItsChunkAndBothChecksums) {
    constexpr uint64_t kChunk = 1048576;
    ChunkHarness harness;
    const std::string bytes = Pattern(3 * kChunk + 100);
    std::string corrupt = bytes;
    // Byte 1048576 + 4242 = 1052818 lies in the second chunk, 1048576..2097151. XOR with a nonzero
    // value is sure to change it, whatever the pattern holds there.
    corrupt[kChunk + 4242] ^= 0x20;
    harness.WriteFile("a/b.bin", corrupt);
    // The manifest is built from the intact bytes while the disk has the corrupt ones, so the
    // expected checksum is that of the good data.
    const auto manifest = std::make_shared<ManifestFile>("a/b.bin", bytes, kChunk);
    const WorkStatus status = harness.Run(LazyParallelVerifyMultipleChunksWork::Create(
        harness.iface, manifest, harness.Open("a/b.bin", bytes.size())));

    // A Failure, not a fatal error: a verification goes on with the package's other files.
    ASSERT_EQ(status.result, WorkResult::Failure);
    // The status carries a base pointer; the cast also proves that the failure came from a
    // checksum comparison and not from some other error.
    const auto data = std::dynamic_pointer_cast<const ChecksumStatusData>(status.data);
    ASSERT_TRUE(data);
    EXPECT_EQ(data->ToTransferError(), TransferError::ChecksumError);
    const std::string expected = Hex(Crc(bytes.substr(kChunk, kChunk)));
    const std::string actual = Hex(Crc(corrupt.substr(kChunk, kChunk)));
    // The two numbers after the transfer id are the file size, 3 * 1048576 + 100 = 3145828, and
    // the chunk's first byte.
    EXPECT_EQ(data->ErrorSummary(), "error|6|t-1|3145828|1048576|" + expected + "|" + actual);
    EXPECT_EQ(data->Explain(),
              "bytes 1048576-2097151 of 'a/b.bin' differ from the package (CRC-32 " + actual +
                  ", expected " + expected + ")");
    // The chunks that matched keep their counts (how many were checked before the failure
    // stopped the file depends on the threads); the corrupt one counts nothing.
    EXPECT_EQ(harness.Progress().progress, harness.Progress().verified);
    // At most the three good chunks can have counted: 3145828 - 1048576 = 2097252 bytes. A lower
    // bound would make the test depend on thread timing.
    EXPECT_LE(harness.Progress().progress, static_cast<int64_t>(bytes.size() - kChunk));
}

TEST(ChunkWorksTest, ChecksumSummaryWritesHexWithoutLeadingZeros) {
    ChunkHarness harness;
    // No file is opened or written here; the summary needs just the path, the size and the chunk's
    // bounds.
    const auto file = TransferSharedFileData::Create("x/y.bin", 2097152);
    const auto chunk =
        TransferSharedMapData::Create(file, 1048576, 2097151, 0x00c0ffee, harness.iface->progress);
    // The chunk brings the expected checksum, 0x00c0ffee, and the last argument is the actual one.
    // Both have leading zero digits that must vanish from the text.
    const auto data = ChecksumStatusData::Create("t-9", chunk, 0x0000000a);
    EXPECT_EQ(data->ErrorSummary(), "error|6|t-9|2097152|1048576|c0ffee|a");
    boost::property_tree::ptree tree;
    data->Describe(tree);
    EXPECT_EQ(tree.get<std::string>("actualChecksum"), "a");
}

// The log pool describes a chunk while its request, retried, counts and resets on a worker.
TEST(ChunkWorksTest, ChunkDescribedWhileItsRequestCountsAndResets) {
    ChunkHarness harness;
    const auto chunk = TransferSharedMapData::Create(TransferSharedFileData::Create("d.bin", 4096),
                                                     0, 4095, 0, harness.iface->progress);
    // Counting a full chunk and then resetting imitates attempts that fail at the very end. The
    // chunk has 4096 bytes, so one attempt accounts for all of it.
    std::thread worker([&] {
        for (int i = 0; i < 1000; ++i) {
            chunk->CountReceived(4096);
            chunk->Reset();
        }
    });
    // Keeps the largest value seen, so that one bad reading among the thousand is enough to fail
    // the check after the loop.
    uint64_t most = 0;
    for (int i = 0; i < 1000; ++i) {
        boost::property_tree::ptree tree;
        chunk->Describe(tree);
        most = std::max<uint64_t>(most, std::stoull(tree.get<std::string>("fileProgressBytes")));
    }
    // The worker must be finished before the last check, which relies on its final Reset, and
    // before the chunk it refers to goes out of scope.
    worker.join();
    // A description may fall on either side of a reset, but more than 4096 would mean that two
    // attempts were added together.
    EXPECT_LE(most, 4096u);
    EXPECT_EQ(chunk->FileProgressBytes(), 0u);
}

// One chunk of a file with known bytes, mapped as the map works leave it.
struct MappedChunk {
    // The bytes are written before the map is made, so the map has a file of full length behind
    // it. They must not be empty: size() - 1 is unsigned and would wrap.
    MappedChunk(ChunkHarness& harness, const std::string& bytes, uint32_t checksum)
        : file(harness.Open("c.bin", bytes.size())),
          data(TransferSharedMapData::Create(file, 0, bytes.size() - 1, checksum,
                                             harness.iface->progress)) {
        harness.WriteFile("c.bin", bytes);
        data->SetMap(file->file->CreateMemoryMap(0, bytes.size() - 1));
    }
    // Declared before data, whose initializer uses it.
    std::shared_ptr<TransferSharedFileData> file;
    std::shared_ptr<TransferSharedMapData> data;
};

TEST(ChunkWorksTest, VerificationCountsEachChunkExactlyOnce) {
    const std::string bytes = Pattern(1000);
    // The last three columns are the totals after all runs. With 1300 bytes received for a chunk
    // of 1000, progress is corrected to 1000 but transferred stays 1300, because those bytes did
    // arrive. A mismatch after 300 received bytes brings all three totals back to 0.
    const struct {
        const char* name;
        // Bytes an attempt counted before the check.
        uint64_t received;
        bool matches;
        // Two runs execute the same work again without a reset between them; the second must find
        // the chunk already counted.
        int runs;
        int64_t progress;
        int64_t verified;
        int64_t transferred;
    } cases[] = {
        {"found valid before any download", 0, true, 1, 1000, 1000, 0},
        {"downloaded exactly", 1000, true, 1, 1000, 1000, 1000},
        {"a repeated write counted too much", 1300, true, 1, 1000, 1000, 1300},
        {"verified twice", 1000, true, 2, 1000, 1000, 1000},
        {"mismatch takes back the attempt", 300, false, 1, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ChunkHarness harness;
        // Flipping one bit of the true checksum forces a mismatch while the bytes stay intact.
        MappedChunk chunk(harness, bytes, c.matches ? Crc(bytes) : Crc(bytes) ^ 1);
        // This changes the counts alone. The map already shows the right bytes, so the received
        // number can be chosen freely, even above the chunk's length.
        chunk.data->CountReceived(c.received);
        const auto verify = VerifyChunkWork::Create(harness.iface, chunk.data);
        for (int i = 0; i < c.runs; ++i) {
            EXPECT_EQ(verify->Execute().result,
                      c.matches ? WorkResult::Success : WorkResult::Failure);
        }
        EXPECT_EQ(harness.Progress().progress, c.progress);
        EXPECT_EQ(harness.Progress().verified, c.verified);
        EXPECT_EQ(harness.Progress().transferred, c.transferred);
        // The harness has a single chunk, so the chunk's own count must equal the total.
        EXPECT_EQ(chunk.data->FileProgressBytes(), static_cast<uint64_t>(c.progress));
    }
}

TEST(ChunkWorksTest, ResetChunkWithoutMapWithdrawsItsCounts) {
    ChunkHarness harness;
    const std::string bytes = Pattern(1000);
    harness.WriteFile("c.bin", bytes);
    const auto work = MapAndVerifyChunkWork::Create(harness.iface, harness.Open("c.bin", 1000), 0,
                                                    999, Crc(bytes));
    ASSERT_EQ(harness.Run(work).result, WorkResult::Success);
    // The finished work has let go of its map, so the Reset below has to find what to withdraw in
    // the chunk's counts.
    ASSERT_FALSE(work->MapData()->Map());
    ASSERT_EQ(harness.Progress().verified, 1000);
    work->Reset();
    EXPECT_EQ(harness.Progress().progress, 0);
    EXPECT_EQ(harness.Progress().verified, 0);
}

TEST(ChunkWorksTest, FileWorkStartedOverWithdrawsItsFinishedChunks) {
    constexpr uint64_t kChunk = 100;
    ChunkHarness harness;
    // 1001 bytes make eleven chunks, the last of one byte.
    const std::string bytes = Pattern(10 * kChunk + 1);
    harness.WriteFile("f.bin", bytes);
    const auto manifest = std::make_shared<ManifestFile>("f.bin", bytes, kChunk);
    const auto work = LazyParallelVerifyMultipleChunksWork::Create(
        harness.iface, manifest, harness.Open("f.bin", bytes.size()));
    ASSERT_EQ(harness.Run(work).result, WorkResult::Success);
    ASSERT_EQ(harness.Progress().verified, static_cast<int64_t>(bytes.size()));
    // Resetting the file work must reach chunks that had already finished; otherwise a second run
    // would add their 1001 bytes again.
    work->Reset();
    EXPECT_EQ(harness.Progress().progress, 0);
    EXPECT_EQ(harness.Progress().verified, 0);
}

// The chunk record has neither an open file nor a map, as when works run out of order. Each work
// must report that instead of dereferencing null.
TEST(ChunkWorksTest, MissingFileOrMapIsAnInternalError) {
    ChunkHarness harness;
    const auto chunk = TransferSharedMapData::Create(TransferSharedFileData::Create("n.bin", 10), 0,
                                                     9, 0, harness.iface->progress);
    const std::shared_ptr<SimpleWork> works[] = {
        CreateChunkMapWork::Create(harness.iface, chunk),
        PrefetchChunkWork::Create(harness.iface, chunk),
        VerifyChunkWork::Create(harness.iface, chunk),
        ReleaseChunkMapWork::Create(harness.iface, chunk),
    };
    // Paired by index with the works above; a new work needs its message in the same place and a
    // higher loop limit.
    const char* const messages[] = {
        "error|9|CreateChunkMapWork::ExecuteTask has no shared file",
        "error|9|PrefetchChunkWork::ExecuteTask has no shared map",
        "error|9|VerifyChunkWork::ExecuteTask has no shared map",
        "error|9|ReleaseChunkMapWork::ExecuteTask has no shared map",
    };
    for (std::size_t i = 0; i < 4; ++i) {
        const WorkStatus status = works[i]->Execute();
        EXPECT_EQ(status.result, WorkResult::FatalError);
        ASSERT_TRUE(status.data);
        EXPECT_EQ(status.data->ErrorSummary(), messages[i]);
    }
}

// The expected values follow (threads - 1) * (upper - lower) / scale, rounded up: 15 * 1048575 /
// 349525 is exactly 45, and 349526 / 349525 gives 2. Zero threads count like one and give no wait.
// A zero scale, or a product too large for 64 bits, gives the maximum instead of a division by
// zero or a wrapped number.
TEST(ChunkWorksTest, CacheWaitGrowsWithThreadsAndChunkLength) {
    const struct {
        uint64_t threads, lower, upper, scale, seconds;
    } cases[] = {
        {16, 0, 1048575, 349525, 45},
        {16, 1048576, 2097151, 349525, 45},
        {2, 0, 349525, 349525, 1},
        {2, 0, 349526, 349525, 2},
        {1, 0, 1048575, 349525, 0},
        {0, 0, 1048575, 349525, 0},
        {16, 7, 7, 349525, 0},
        {16, 0, 1048575, 0, std::numeric_limits<uint64_t>::max()},
        {std::numeric_limits<uint64_t>::max(), 0, std::numeric_limits<uint64_t>::max() - 1, 1,
         std::numeric_limits<uint64_t>::max()},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CreateChunkMapWork::WaitSeconds(c.threads, c.lower, c.upper, c.scale), c.seconds)
            << c.threads << " " << c.lower << ".." << c.upper << " at " << c.scale;
    }
}

// The chunk 4096..4999 has 904 bytes and stops in the middle of a page, where a map or a buffer
// must not depend on anything past the end of the file.
TEST(ChunkWorksTest, ChunkEndingAtTheLastByteOfAPreallocatedFileIsMappedOrBuffered) {
    for (const bool buffers : {false, true}) {
        SCOPED_TRACE(buffers ? "chunk buffers" : "mappings");
        ChunkHarness harness(
            [&](TransferConfig& config, TransferParams&) { config.chunkBuffers = buffers; });
        const std::string bytes = Pattern(5000);
        harness.WriteFile("p.bin", bytes);
        const auto file = harness.Open("p.bin", 5000);
        const auto chunk = TransferSharedMapData::Create(file, 4096, 4999, Crc(bytes.substr(4096)),
                                                         harness.iface->progress);
        ASSERT_EQ(CreateChunkMapWork::Create(harness.iface, chunk)->Execute().result,
                  WorkResult::Success);
        // Must stop the test on failure, since the next line dereferences the map.
        ASSERT_TRUE(chunk->Map());
        EXPECT_EQ(chunk->Map()->Buffered(), buffers);
        // Prefetching has to succeed in both modes, although a buffer and a mapping get their
        // bytes in different ways.
        EXPECT_EQ(PrefetchChunkWork::Create(harness.iface, chunk)->Execute().result,
                  WorkResult::Success);
        EXPECT_EQ(VerifyChunkWork::Create(harness.iface, chunk)->Execute().result,
                  WorkResult::Success);
    }
}

// A file that counts what goes through it to the real one.
class CountingFile : public file::SharedFile {
public:
    // Base classes are initialized before members, so the bounds are read from the parameter
    // before it is moved into file_.
    explicit CountingFile(std::shared_ptr<file::SharedFile> file)
        : SharedFile(file->GetLowerBound(), file->GetUpperBound(), nullptr),
          file_(std::move(file)) {}

    // Shares its counter with ReadBlock. If the wrapped file implements one through the other,
    // that inner call stays inside it and isn't counted twice.
    std::size_t Read(uint64_t offset, ReadBuffer& buffer, std::size_t length) override {
        ++reads;
        return file_->Read(offset, buffer, length);
    }
    std::size_t ReadBlock(uint64_t offset, void* data, std::size_t length) override {
        ++reads;
        return file_->ReadBlock(offset, data, length);
    }
    std::size_t Write(uint64_t offset, const void* data, std::size_t length) override {
        ++writes;
        return file_->Write(offset, data, length);
    }
    uint64_t Size() override { return file_->Size(); }
    bool Allocate(uint64_t size) override { return file_->Allocate(size); }
    bool Resize(uint64_t size, bool reserve) override { return file_->Resize(size, reserve); }
    bool AllowExecute() override { return file_->AllowExecute(); }
    bool DenyExecute() override { return file_->DenyExecute(); }
    // Counts the creation of a map. Later access through the map bypasses this object, so reads
    // and writes say nothing about mapped chunks.
    std::shared_ptr<file::MemoryMappedData> CreateMemoryMap(uint64_t lower,
                                                            uint64_t upper) override {
        ++mappings;
        return file_->CreateMemoryMap(lower, upper);
    }
    // The clone comes from the wrapped file, so what goes through it isn't counted.
    std::shared_ptr<file::SharedFile> Clone(uint64_t lower, uint64_t upper) override {
        return file_->Clone(lower, upper);
    }
    void Flush() override { file_->Flush(); }

    // Public, so that a test can clear a counter after its own setup, and atomic, so that works on
    // several threads could count at once.
    std::atomic<int> reads{0};
    std::atomic<int> writes{0};
    std::atomic<int> mappings{0};

private:
    const std::shared_ptr<file::SharedFile> file_;
};

// One chunk of a preallocated file of zeros, in chunk-buffer mode, with its works.
class BufferedChunk {
public:
    // The slot count becomes the pool's capacity; a test passes 1 to exhaust the pool with a
    // single held buffer.
    explicit BufferedChunk(std::size_t slots = 4)
        : harness_([slots](TransferConfig& config, TransferParams&) {
              config.chunkBuffers = true;
              config.lazyCapacity = slots;
          }),
          bytes(Pattern(3000)) {
        harness_.WriteFile("b.bin", std::string(3000, '\0'));
        const auto data = harness_.Open("b.bin", 3000);
        // The wrapper replaces the opened file before the chunk is created, so the works reach the
        // disk through the counters.
        file = std::make_shared<CountingFile>(data->file);
        data->file = file;
        chunk_ = TransferSharedMapData::Create(data, 1000, 1999, Crc(bytes.substr(1000, 1000)),
                                               harness_.iface->progress);
    }
    // Map, Verify and Release create a new work for each call; what links the steps is the state
    // kept in chunk_.
    WorkResult Map() {
        return CreateChunkMapWork::Create(harness_.iface, chunk_)->Execute().result;
    }
    WorkResult Verify() {
        return VerifyChunkWork::Create(harness_.iface, chunk_)->Execute().result;
    }
    WorkResult Release() {
        return ReleaseChunkMapWork::Create(harness_.iface, chunk_)->Execute().result;
    }
    // Plays the part of a download attempt and needs Map() first. Reset withdraws the counts of an
    // earlier attempt but leaves the map in place, as the next line writes into it.
    void Receive(const std::string& received) {
        chunk_->Reset();
        ASSERT_EQ(chunk_->Map()->Write(received.data(), received.size()), received.size());
        chunk_->CountReceived(received.size());
    }
    TransferSharedMapData& Chunk() { return *chunk_; }
    // Reads through the harness and not through the counting file, so looking at the disk doesn't
    // disturb the counters.
    std::string OnDisk() const { return harness_.ReadFile("b.bin"); }
    file::ChunkBufferPool& Pool() { return *harness_.iface->chunkBuffers; }
    test::CountingProgress& Progress() { return harness_.Progress(); }

private:
    // Declared first and so destroyed last: the chunk may still hold a buffer from the pool this
    // harness keeps alive.
    ChunkHarness harness_;

public:
    const std::string bytes;
    std::shared_ptr<CountingFile> file;

private:
    std::shared_ptr<TransferSharedMapData> chunk_;
};

TEST(ChunkWorksTest, BufferedChunkReachesTheDiskOnlyWhenReleasedInOneWrite) {
    BufferedChunk chunk;
    ASSERT_EQ(chunk.Map(), WorkResult::Success);
    ASSERT_TRUE(chunk.Chunk().Map()->Buffered());
    chunk.Receive(chunk.bytes.substr(1000, 1000));
    EXPECT_EQ(chunk.Verify(), WorkResult::Success);
    EXPECT_EQ(chunk.OnDisk(), std::string(3000, '\0')) << "nothing written before the release";
    EXPECT_EQ(chunk.Release(), WorkResult::Success);
    EXPECT_EQ(chunk.file->writes, 1);
    EXPECT_EQ(chunk.file->reads, 0) << "received bytes need nothing from the file";
    EXPECT_EQ(chunk.file->mappings, 0);
    // The chunk covers bytes 1000 to 1999; the zeros on both sides show that the write stayed
    // within its bounds.
    EXPECT_EQ(chunk.OnDisk(),
              std::string(1000, '\0') + chunk.bytes.substr(1000, 1000) + std::string(1000, '\0'));
    EXPECT_FALSE(chunk.Chunk().Map());
    EXPECT_EQ(chunk.Pool().Lent(), 0u) << "the buffer went back to the pool";
    EXPECT_EQ(chunk.Progress().verified, 1000);
}

TEST(ChunkWorksTest, BufferedChunkThatFailsVerificationIsNeverWritten) {
    BufferedChunk chunk;
    ASSERT_EQ(chunk.Map(), WorkResult::Success);
    std::string corrupt = chunk.bytes.substr(1000, 1000);
    // Offset 500 in the chunk, byte 1500 of the file.
    corrupt[500] ^= 1;
    chunk.Receive(corrupt);
    EXPECT_EQ(chunk.Verify(), WorkResult::Failure);
    EXPECT_EQ(chunk.Progress().progress, 0);
    EXPECT_EQ(chunk.Progress().transferred, 0);
    // Discards the buffer without a release. The data is lost on purpose, and the slot must still
    // return to the pool.
    chunk.Chunk().DropMap();
    EXPECT_EQ(chunk.file->writes, 0);
    EXPECT_EQ(chunk.OnDisk(), std::string(3000, '\0'));
    EXPECT_EQ(chunk.Pool().Lent(), 0u);
}

TEST(ChunkWorksTest, BufferedChunkValidOnDiskIsReadOnceAndNotWrittenBack) {
    BufferedChunk chunk;
    std::string disk(3000, '\0');
    disk.replace(1000, 1000, chunk.bytes.substr(1000, 1000));
    // Puts the valid bytes on disk through the counting file, so that write has to be cleared from
    // the counter before the works run.
    ASSERT_EQ(chunk.file->Write(1000, chunk.bytes.data() + 1000, 1000), 1000u);
    chunk.file->writes = 0;
    ASSERT_EQ(chunk.Map(), WorkResult::Success);
    EXPECT_EQ(chunk.Verify(), WorkResult::Success);
    EXPECT_EQ(chunk.Release(), WorkResult::Success);
    // Nothing was received, so the verification needs the bytes from the file: one read for the
    // whole chunk. A release after that has nothing new to write.
    EXPECT_EQ(chunk.file->reads, 1);
    EXPECT_EQ(chunk.file->writes, 0);
    EXPECT_EQ(chunk.OnDisk(), disk);
}

TEST(ChunkWorksTest, NoFreeBufferMeansAMappingNeverAWait) {
    BufferedChunk chunk(1);
    // Takes the pool's only buffer and keeps it until the test ends; if it were given back
    // earlier, Map() would get a buffer.
    const auto held = chunk.Pool().TryAcquireBuffer(1000);
    ASSERT_TRUE(held);
    ASSERT_EQ(chunk.Map(), WorkResult::Success);
    EXPECT_FALSE(chunk.Chunk().Map()->Buffered());
    EXPECT_EQ(chunk.file->mappings, 1);
    // From here the steps are the same as for a buffer, which shows that they don't depend on the
    // kind of map.
    chunk.Receive(chunk.bytes.substr(1000, 1000));
    EXPECT_EQ(chunk.Verify(), WorkResult::Success);
    EXPECT_EQ(chunk.Release(), WorkResult::Success);
    EXPECT_EQ(chunk.OnDisk().substr(1000, 1000), chunk.bytes.substr(1000, 1000));
}

TEST(ChunkWorksTest, ChunksOfAnUnallocatedFileGoOnWithoutAFreeSlot) {
    constexpr uint64_t kChunk = 100;
    for (const bool slotsFree : {true, false}) {
        SCOPED_TRACE(slotsFree ? "slots free" : "every slot held elsewhere");
        ChunkHarness harness([](TransferConfig& config, TransferParams& params) {
            config.lazyCapacity = 3;
            params.preallocate = false;
        });
        std::vector<std::unique_ptr<file::ChunkBufferPool::Slot>> held;
        // Skipped when slots should be free; otherwise takes three, the capacity set above, so the
        // file work finds none left.
        while (!slotsFree && held.size() < 3)
            held.push_back(harness.iface->chunkBuffers->TryReserve());
        // 2007 bytes make 21 chunks, seven times the number of slots, with a short one of 7 bytes
        // at the end.
        const std::string bytes = Pattern(20 * kChunk + 7);
        harness.WriteFile("u.bin", bytes);
        const auto manifest = std::make_shared<ManifestFile>("u.bin", bytes, kChunk);
        EXPECT_EQ(harness
                      .Run(LazyParallelVerifyMultipleChunksWork::Create(
                          harness.iface, manifest, harness.Open("u.bin", bytes.size())))
                      .result,
                  WorkResult::Success);
        EXPECT_EQ(harness.Progress().verified, static_cast<int64_t>(bytes.size()));
        // Expects 0 or 3: the file work has returned what it borrowed and left the slots held by
        // the test alone.
        EXPECT_EQ(harness.iface->chunkBuffers->Lent(), held.size());
    }
}

// A file that was not preallocated and is still empty, cut into chunks of 100 bytes whose
// caches wait (practically) for ever for the bytes before them.
class UnallocatedFile {
public:
    explicit UnallocatedFile(int chunks)
        : harness_([](TransferConfig& config, TransferParams& params) {
              // By the rule tested in CacheWaitGrowsWithThreadsAndChunkLength, 16 threads, a scale
              // of 1 and bounds 99 apart give 15 * 99 / 1 = 1485 seconds, far longer than a test
              // should run.
              config.workerThreads = 16;
              config.writeCacheScale = 1;
              params.preallocate = false;
          }),
          bytes(Pattern(100 * chunks)),
          file_(harness_.Open("u.bin", bytes.size())) {
        for (int i = 0; i < chunks; ++i) {
            // Bounds are inclusive: chunk 1 holds bytes 100 to 199.
            const std::string part = bytes.substr(100 * i, 100);
            chunks_.push_back(TransferSharedMapData::Create(file_, 100 * i, 100 * i + 99, Crc(part),
                                                            harness_.iface->progress));
            // Release works are kept, unlike the map works, because a test has to interrupt, reset
            // and execute the same one again.
            releases_.push_back(ReleaseChunkMapWork::Create(harness_.iface, chunks_.back()));
        }
    }

    // Maps every chunk (a cache each) and puts its bytes in.
    void Fill() {
        for (std::size_t i = 0; i < chunks_.size(); ++i) {
            ASSERT_EQ(CreateChunkMapWork::Create(harness_.iface, chunks_[i])->Execute().result,
                      WorkResult::Success);
            // Without a buffer the bytes would go straight into a mapping, and the order of the
            // flushes could not be observed.
            ASSERT_TRUE(chunks_[i]->Map()->Buffered());
            ASSERT_EQ(chunks_[i]->Map()->Write(bytes.data() + 100 * i, 100), 100u);
        }
    }
    // Starts releasing chunk i on a thread of its own and waits until it waits.
    std::thread ReleaseBehind(std::size_t i, WorkResult& result) {
        // Read before the thread starts. Afterwards the new waiter might already be included, and
        // the count would not rise above it.
        const std::size_t before = file_->file->GetMonitor()->GetWaiterCount();
        // i is copied because this call returns while the thread still runs. result belongs to the
        // caller, who must keep it alive and join the thread before reading it.
        std::thread thread([this, i, &result] { result = releases_[i]->Execute().result; });
        // A failed expectation still goes on to return the thread, so the caller can join it;
        // destroying a joinable thread would end the process.
        EXPECT_TRUE(
            test::WaitUntil([&] { return file_->file->GetMonitor()->GetWaiterCount() > before; }));
        return thread;
    }
    // Runs on the calling thread, so the chunks before i must be on disk already, or the test
    // itself would wait.
    WorkResult Release(std::size_t i) { return releases_[i]->Execute().result; }
    ReleaseChunkMapWork& ReleaseWork(std::size_t i) { return *releases_[i]; }
    const TransferSharedMapData& Chunk(std::size_t i) const { return *chunks_[i]; }
    std::string OnDisk() const { return harness_.ReadFile("u.bin"); }

private:
    ChunkHarness harness_;

public:
    // Must precede file_, whose initializer takes the size from it.
    const std::string bytes;

private:
    const std::shared_ptr<TransferSharedFileData> file_;
    std::vector<std::shared_ptr<TransferSharedMapData>> chunks_;
    std::vector<std::shared_ptr<ReleaseChunkMapWork>> releases_;
};

TEST(ChunkWorksTest, CachesOfAnUnallocatedFileWriteItInOrder) {
    UnallocatedFile file(3);
    file.Fill();
    // Starts as an error, so a thread that stored no result would fail the check below.
    WorkResult second = WorkResult::FatalError;
    std::thread waiting = file.ReleaseBehind(1, second);
    EXPECT_EQ(file.OnDisk(), "") << "chunk 1 waits for chunk 0";
    // Writing chunk 0 brings the file to 100 bytes, just where chunk 1 begins. That ends the other
    // thread's wait, and after the join 200 bytes are on disk.
    EXPECT_EQ(file.Release(0), WorkResult::Success);
    waiting.join();
    EXPECT_EQ(second, WorkResult::Success);
    EXPECT_EQ(file.OnDisk(), file.bytes.substr(0, 200));
    EXPECT_EQ(file.Release(2), WorkResult::Success);
    EXPECT_EQ(file.OnDisk(), file.bytes);
    EXPECT_FALSE(file.Chunk(1).Map());
}

TEST(ChunkWorksTest, InterruptedFlushKeepsItsDataAndWritesOnResume) {
    UnallocatedFile file(2);
    file.Fill();
    WorkResult second = WorkResult::FatalError;
    std::thread waiting = file.ReleaseBehind(1, second);
    // Sent once the release is known to be waiting, so the test covers a wait that is broken off
    // and not a work stopped before it began.
    file.ReleaseWork(1).Interrupt();
    waiting.join();
    EXPECT_EQ(second, WorkResult::Interrupted);
    EXPECT_TRUE(file.Chunk(1).Map()) << "the data stays for the flush on resume";
    EXPECT_EQ(file.OnDisk(), "");

    // With the first 100 bytes written, chunk 1 has nothing left to wait for when it runs again.
    EXPECT_EQ(file.Release(0), WorkResult::Success);
    // Readies the interrupted work for another run. Chunk 1 isn't filled again, so the matching
    // file at the end proves that its cache survived both the interruption and this reset.
    file.ReleaseWork(1).Reset();
    EXPECT_EQ(file.Release(1), WorkResult::Success);
    EXPECT_EQ(file.OnDisk(), file.bytes);
}

}  // namespace
}  // namespace pmx
