#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <libdeflate.h>
#include <unistd.h>

#include "file/WindowScanner.h"
#include "file/posix/ScopedDescriptor.h"
#include "tests/file/FileTestSupport.h"

namespace pmx::file {
namespace {

using posix::ScopedDescriptor;
using test::TempFolder;

constexpr uint64_t kWindow = 4096;

std::string RandomBytes(std::size_t size, uint64_t seed) {
    std::mt19937_64 random(seed);
    std::string bytes(size, '\0');
    for (char& byte : bytes) byte = static_cast<char>(random());
    return bytes;
}

uint32_t Crc(const std::string& bytes) { return libdeflate_crc32(0, bytes.data(), bytes.size()); }

// An old file holding three chunks A, B, C of a new version at offsets no chunk boundary
// explains, with bytes of no chunk around them; W is a wanted window that starts 20 bytes into
// A and ends before B.
class WindowScannerTest : public ::testing::Test {
protected:
    WindowScannerTest() {
        const std::string a = RandomBytes(kWindow, 1), b = RandomBytes(kWindow, 2),
                          c = RandomBytes(kWindow, 3);
        content_ = RandomBytes(1000, 4) + a + RandomBytes(37, 5) + b + c + RandomBytes(500, 6);
        at_ = {{"A", 1000}, {"B", 1000 + kWindow + 37}, {"C", 1000 + 2 * kWindow + 37}};
        at_["W"] = at_["A"] + 20;
        for (const auto& [name, offset] : at_)
            crcs_.push_back(Crc(content_.substr(offset, kWindow)));
        // A chunk that is nowhere in the file.
        crcs_.push_back(Crc(RandomBytes(kWindow, 7)));
        folder_.Write("old", content_);
        file_ = ScopedDescriptor::Open(folder_ / "old", O_RDONLY);
    }

    std::string NameAt(uint64_t offset) const {
        for (const auto& [name, at] : at_) {
            if (at == offset) return name;
        }
        return "?" + std::to_string(offset);
    }

    // Scans [begin, end), accepting the windows named in `accept`; returns the names offered, in
    // alphabetical order (the two halves of a scan take turns).
    std::string Scan(uint64_t begin, uint64_t end, const std::string& accept) {
        std::string offered;
        WindowScanner scanner(kWindow, crcs_);
        EXPECT_TRUE(scanner.Scan(file_.Get(), begin, end, content_.size(),
                                 [&](uint64_t offset, const uint8_t* bytes, uint32_t crc) {
                                     EXPECT_EQ(
                                         std::string(reinterpret_cast<const char*>(bytes), kWindow),
                                         content_.substr(offset, kWindow));
                                     EXPECT_EQ(crc, Crc(content_.substr(offset, kWindow)));
                                     const std::string name = NameAt(offset);
                                     offered += name;
                                     return accept.find(name) != std::string::npos;
                                 }));
        std::sort(offered.begin(), offered.end());
        return offered;
    }

    TempFolder folder_;
    std::string content_;
    std::map<std::string, uint64_t> at_;
    std::vector<uint32_t> crcs_;
    ScopedDescriptor file_;
};

TEST_F(WindowScannerTest, OffersEveryWantedWindowAndSkipsWhatWasAccepted) {
    const uint64_t all = content_.size();
    const struct {
        const char* name;
        uint64_t begin, end;
        const char* accept;
        const char* offered;
    } cases[] = {
        // W starts inside A: once A is taken, its bytes are spoken for.
        {"all accepted", 0, all, "ABCW", "ABC"},
        // A weak match the caller refuses (a CRC-32 collision) does not stop the slide.
        {"A refused", 0, all, "BCW", "ABCW"},
        {"nothing accepted", 0, all, "", "ABCW"},
        {"begins after A's start", at_["A"] + 1, all, "ABCW", "BCW"},
        {"ends at B's start", 0, at_["B"], "ABCW", "A"},
        {"ends just after B's start", 0, at_["B"] + 1, "ABCW", "AB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Scan(c.begin, c.end, c.accept), c.offered);
    }
}

TEST_F(WindowScannerTest, ReadFailuresAndShortFilesAreSaid) {
    WindowScanner scanner(kWindow, crcs_);
    const auto never = [](uint64_t, const uint8_t*, uint32_t) {
        ADD_FAILURE() << "offered a window";
        return false;
    };
    // Shorter than one window: nothing to offer, nothing wrong.
    EXPECT_TRUE(scanner.Scan(file_.Get(), 0, 100, kWindow - 1, never));
    EXPECT_FALSE(scanner.Scan(-1, 0, content_.size(), content_.size(), nullptr));
    // The file ends before the size it was said to have.
    EXPECT_FALSE(scanner.Scan(file_.Get(), 0, 1, content_.size() + 10 * kWindow, never));
}

}  // namespace
}  // namespace pmx::file
