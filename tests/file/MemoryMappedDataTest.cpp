#include <limits>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "file/MemoryMappedData.h"
#include "file/SharedFile.h"
#include "file/posix/FilesystemImpl.h"
#include "tests/file/FileTestSupport.h"

namespace pmx::file {
namespace {

constexpr uint64_t kWhole = std::numeric_limits<uint64_t>::max();

// The check value of the CRC-32 of IEEE 802.3 (gzip, zip, PNG).
constexpr const char* kCheckInput = "123456789";
constexpr uint32_t kCheckCrc = 0xCBF43926;

TEST(MemoryMappedDataTest, Crc32IsTheStandardCrcOfTheWindowOnly) {
    test::TempFolder temp;
    const std::string before(5000, 'a');  // the window starts past a page, unaligned
    temp.Write("f", before + kCheckInput + "zz");
    posix::FilesystemImpl fs;
    auto file = fs.OpenSharedFile(temp.Path(), "f", OpenType::OpenExisting, true, 0, kWhole);
    const uint64_t lower = before.size();
    const uint64_t upper = lower + 8;
    const struct {
        const char* name;
        std::shared_ptr<MemoryMappedData> data;
    } cases[] = {
        {"map", file->CreateMemoryMap(lower, upper)},
        {"cache", file->CreateSequentialWriteCache(lower, upper, 0)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.data->Crc32(), kCheckCrc) << c.name;
        c.data->SetPointer(lower);
        c.data->Write("X", 1);
        EXPECT_NE(c.data->Crc32(), kCheckCrc) << c.name;
        c.data->SetPointer(lower);
        c.data->Write("1", 1);  // the map writes through to the file the cache reads next
    }
}

}  // namespace
}  // namespace pmx::file
