// Replays every file of one fuzz corpus through that fuzz target's entry function. A broken
// invariant aborts the run with the check that failed; the file being replayed is printed first.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace pmx {
namespace {

namespace fs = std::filesystem;

TEST(CorpusReplayTest, EveryKeptInput) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(PMX_FUZZ_CORPUS)) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    ASSERT_FALSE(files.empty()) << PMX_FUZZ_CORPUS;
    for (const auto& file : files) {
        std::ifstream in(file, std::ios::binary);
        const std::string data((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
        ASSERT_FALSE(in.bad()) << file;
        std::cerr << "replaying " << file.filename() << "\n";
        EXPECT_EQ(
            LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(data.data()), data.size()), 0)
            << file;
    }
}

}  // namespace
}  // namespace pmx
