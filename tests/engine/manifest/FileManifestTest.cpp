/*
 * Pins down the chunk arithmetic of a file entry and the checks that decide which entries can be
 * read. The first tests call static helpers directly with tables of edge values for counts, byte
 * ranges, checksum text and paths. The later ones build small XML documents with FileXml and pass
 * them through ParseXml into Read, where the same rules meet: the chunk count fixes how many
 * checksum digits an entry must carry. A zero chunk size gets an answer from the helpers but makes
 * Read throw ManifestParseException.
 */
#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

#include "engine/manifest/FileManifest.h"
#include "engine/manifest/ManifestOverflowException.h"
#include "engine/manifest/ManifestParseException.h"
#include "engine/manifest/StandardFileManifest.h"
#include "tests/engine/manifest/ManifestTestUtil.h"

namespace pmx {
namespace {

constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();

// The count is fileSize / chunkSize rounded up, so 10 bytes in chunks of 4 give 3. A chunk size of
// 0 yields 0 instead of dividing by zero. The rows with chunk size 8 sit at the edge of the
// round-up sum: kMax - 7 plus 7 is exactly kMax, which still fits.
TEST(FileManifestTest, GetNumChunks) {
    const struct {
        uint64_t chunkSize;
        uint64_t fileSize;
        uint64_t expected;
    } cases[] = {
        {4, 10, 3},
        {4, 8, 2},
        {4, 0, 0},
        {0, 12345, 0},
        {0, kMax, 0},
        {1, (uint64_t{1} << 61) - 1, (uint64_t{1} << 61) - 1},
        {8, kMax - 7, (kMax - 7) / 8},
        {8, kMax - 8, (kMax - 7) / 8},
        {kMax, 1, 1},
        {kMax, 0, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FileManifest::GetNumChunks(c.chunkSize, c.fileSize), c.expected)
            << c.chunkSize << " " << c.fileSize;
    }
}

// Counts may go up to 2^61 - 1, because 8 * (2^61 - 1) is 2^64 - 8 and still fits in 64 bits. The
// limit applies to the rounded result: in the last row (2^62 - 1) / 2 rounds up to 2^61 and must
// throw.
TEST(FileManifestTest, GetNumChunksOverflows) {
    const struct {
        uint64_t chunkSize;
        uint64_t fileSize;
    } cases[] = {
        {1, kMax},                     // 2^64 - 1 chunks
        {2, kMax},                     // fileSize + chunkSize - 1 wraps
        {kMax, 2},                     // likewise, with a huge chunk
        {1, uint64_t{1} << 61},        // 2^61 chunks: 8 * count would not fit
        {2, (uint64_t{1} << 62) - 1},  // just 2^61 chunks again
    };
    for (const auto& c : cases) {
        EXPECT_THROW(FileManifest::GetNumChunks(c.chunkSize, c.fileSize), ManifestOverflowException)
            << c.chunkSize << " " << c.fileSize;
    }
}

// Both bounds are inclusive byte offsets, so chunk 1 of size 4 covers 4 to 7, and the last chunk
// is cut at fileSize - 1. An index without a chunk gives the pair fileSize + 1 and fileSize; lower
// is then greater than upper, and a loop from lower to upper runs zero times. A chunk size of 0 is
// treated the same way.
TEST(FileManifestTest, ChunkBounds) {
    const struct {
        uint64_t index;
        uint64_t chunkSize;
        uint64_t fileSize;
        uint64_t lower;
        uint64_t upper;
    } cases[] = {
        {0, 4, 10, 0, 3},
        {1, 4, 10, 4, 7},
        {2, 4, 10, 8, 9},    // the short last chunk
        {3, 4, 10, 11, 10},  // past the end: empty range
        {100, 4, 10, 11, 10},
        {0, 4, 0, 1, 0},  // an empty file has no chunks
        {0, 10, 10, 0, 9},
        {2, uint64_t{1} << 62, 3 * (uint64_t{1} << 62) - 5, uint64_t{1} << 63,
         3 * (uint64_t{1} << 62) - 6},
        {0, 0, 7, 8, 7},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FileManifest::GetLowerBound(c.index, c.chunkSize, c.fileSize), c.lower)
            << c.index << " " << c.chunkSize << " " << c.fileSize;
        EXPECT_EQ(FileManifest::GetUpperBound(c.index, c.chunkSize, c.fileSize), c.upper)
            << c.index << " " << c.chunkSize << " " << c.fileSize;
    }
    // fileSize + 1 does not exist for the largest size.
    EXPECT_THROW(FileManifest::GetLowerBound(0, 0, kMax), ManifestOverflowException);
    // Byte 0 exists here, but a chunk size of 1 with this file size is also a pair for which
    // GetNumChunks throws.
    EXPECT_THROW(FileManifest::GetUpperBound(0, 1, kMax), ManifestOverflowException);
}

// The two directions are not exact inverses. Formatting writes lower-case digits and drops leading
// zeros, so 0x00ab12 becomes "ab12", while a checksum block in a manifest has a fixed width of 8
// digits.
TEST(FileManifestTest, ChecksumTexts) {
    EXPECT_EQ(FileManifest::ChecksumToHexString(0), "0");
    EXPECT_EQ(FileManifest::ChecksumToHexString(0x00ab12), "ab12");
    EXPECT_EQ(FileManifest::ChecksumToHexString(0xDEADBEEF), "deadbeef");

    // Parsing stops at the first character that is not a hex digit and keeps what it has:
    // "12g45678" gives 0x12, and "0x123456" gives 0 because only the leading zero is read. Signs,
    // blanks and the 0x prefix, which strtoul would take, are not skipped. No error is reported,
    // so a caller must check the digits itself.
    const struct {
        const char* block;
        uint32_t expected;
    } cases[] = {
        {"deadBEEF", 0xdeadbeef}, {"0000000a", 0xa}, {"ffffffff", 0xffffffff},
        {"12g45678", 0x12},       {"x1234567", 0},   {"-0000001", 0},
        {" 1234567", 0},          {"0x123456", 0},   {"", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(StandardFileManifest::ParseChecksum(c.block), c.expected) << c.block;
    }
}

// A path is refused as soon as one whole component is "..", even where the result would stay
// inside, as in "a/../b". Dots that are only part of a name, as in "..a", "b.." or "...", are
// ordinary. The row with the NUL passes an explicit length of 10; without it the string would end
// at "a" and be accepted.
TEST(FileManifestTest, ContainedPaths) {
    const struct {
        std::string path;
        bool contained;
    } cases[] = {
        {"a.bin", true},
        {"dir/sub/a.bin", true},
        {"dir/..a/b..", true},
        {"./a", true},
        {"...", true},
        {"", false},
        {"..", false},
        {"../a", false},
        {"sub/../../outside.bin", false},
        {"a/..", false},
        {"a/../b", false},
        {"/etc/passwd", false},
        {"//host/share", false},
        {std::string("a\0/../../b", 10), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(StandardFileManifest::IsContainedPath(c.path), c.contained) << c.path;
    }
}

// The arguments go into the markup unescaped, which lets a case smuggle in a character reference
// such as the NUL in the path further down.
std::string FileXml(const std::string& path, const std::string& chunkSize, const std::string& size,
                    const std::string& checksums) {
    return "<file><path>" + path + "</path><chunksize>" + chunkSize + "</chunksize><size>" + size +
           "</size><checksums>" + checksums + "</checksums></file>";
}

TEST(FileManifestTest, ReadsAFileEntry) {
    StandardFileManifest file;
    // Blanks around a number are tolerated, hence " 4\n" for the chunk size. Ten bytes in chunks
    // of 4 make 3 chunks, so 24 digits are needed, split into blocks of 8.
    file.Read(test::ParseXml(FileXml("dir/a.bin", " 4\n", "10", "0000000AffffFFFF12345678"))
                  .get_child("file"));
    EXPECT_EQ(file.Path(), "dir/a.bin");
    EXPECT_EQ(file.ChunkSize(), 4u);
    EXPECT_EQ(file.FileSize(), 10u);
    EXPECT_EQ(file.Checksums(), (std::vector<uint32_t>{0xa, 0xffffffff, 0x12345678}));
}

TEST(FileManifestTest, AcceptsAndRejectsFileEntries) {
    const std::string three = test::Checksums(3);
    // Most bad checksum texts keep the right length, so that only a digit check can refuse them:
    // "0x123456" has 8 characters, just what one chunk needs. The 64 MiB limit concerns the bytes
    // a chunk really covers, which is why a chunk size of 2^40 passes for a 10 byte file. With
    // size 2^61 - 1 and chunk size 1 the count itself does not overflow, and the entry fails
    // because 24 digits are far too few.
    const struct {
        const char* name;
        std::string xml;
        bool accepted;
    } cases[] = {
        {"3 chunks, 24 digits", FileXml("a", "4", "10", three), true},
        {"23 digits", FileXml("a", "4", "10", three.substr(1)), false},
        {"25 digits", FileXml("a", "4", "10", three + "0"), false},
        {"upper-case digits", FileXml("a", "4", "4", "DEADBEEF"), true},
        {"letter past f", FileXml("a", "4", "10", three.substr(0, 10) + "g" + three.substr(11)),
         false},
        {"0x prefix", FileXml("a", "4", "4", "0x123456"), false},
        {"sign", FileXml("a", "4", "4", "-0000001"), false},
        {"space inside", FileXml("a", "4", "4", "1234 678"), false},
        {"separator between blocks", FileXml("a", "4", "8", "0000000a,000000b"), false},
        {"empty file, no checksums", FileXml("a", "4", "0", ""), true},
        {"empty file with a checksum", FileXml("a", "4", "0", "00000000"), false},
        {"zero chunk size", FileXml("a", "0", "0", ""), false},
        {"64 MiB chunk", FileXml("a", "67108864", "67108865", test::Checksums(2)), true},
        {"chunk above 64 MiB", FileXml("a", "67108865", "67108865", test::Checksums(1)), false},
        {"large chunk size, small file", FileXml("a", "1099511627776", "10", test::Checksums(1)),
         true},
        {"zero chunk size, data", FileXml("a", "0", "10", three), false},
        {"huge size, short text", FileXml("a", "1", "2305843009213693951", three), false},
        {"chunk count overflow", FileXml("a", "1", "18446744073709551615", ""), false},
        {"size too large for 64 bits", FileXml("a", "4", "18446744073709551616", three), false},
        {"negative size", FileXml("a", "4", "-1", three), false},
        {"signed size", FileXml("a", "4", "+10", three), false},
        {"hex size", FileXml("a", "4", "0xa", three), false},
        {"size with trailing text", FileXml("a", "4", "10 bytes", three), false},
        {"empty size", FileXml("a", "4", "", three), false},
        {"empty path", FileXml("", "4", "10", three), false},
        {"path climbing out", FileXml("sub/../../outside.bin", "4", "10", three), false},
        {"absolute path", FileXml("/etc/cron.d/x", "4", "10", three), false},
        {"NUL in path", FileXml("a&#0;b", "4", "10", three), false},
        {"attributes", "<file path='a' chunksize='4' size='10' checksums='" + three + "'/>", true},
        {"missing checksums", "<file><path>a</path><chunksize>4</chunksize><size>0</size></file>",
         false},
        {"missing path", "<file><chunksize>4</chunksize><size>0</size><checksums/></file>", false},
    };
    for (const auto& c : cases) {
        StandardFileManifest file;
        if (c.accepted) {
            EXPECT_NO_THROW(file.Read(test::ParseXml(c.xml).get_child("file"))) << c.name;
        } else {
            // ParseXml runs inside the expectation too, so a document may be refused either there
            // or in Read, as long as the exception is ManifestParseException. This includes the
            // chunk count overflow, for which GetNumChunks itself throws
            // ManifestOverflowException.
            EXPECT_THROW(file.Read(test::ParseXml(c.xml).get_child("file")), ManifestParseException)
                << c.name;
        }
    }
}

}  // namespace
}  // namespace pmx
