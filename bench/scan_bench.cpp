// Finding moved chunks in old data: WindowScanner over a 256 MiB file in the page cache, 1 MiB
// windows. "nothing found" slides byte by byte over all of it (new data everywhere: the worst
// case); "all found" meets a wanted chunk at every window (a renamed file: the best case).
// Reports bytes per second of old data; the goal is 1 GiB in under 2 s of CPU.
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <libdeflate.h>
#include <unistd.h>

#include "file/WindowScanner.h"

namespace {

constexpr uint64_t kFileSize = uint64_t{256} << 20;
constexpr uint64_t kWindow = uint64_t{1} << 20;

struct OldFile {
    OldFile() : path(std::filesystem::temp_directory_path() / "scan_bench.bin") {
        std::vector<uint8_t> bytes(kFileSize);
        std::mt19937_64 random(1);
        for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(random());
        const int out = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out < 0 || ::write(out, bytes.data(), bytes.size()) != static_cast<ssize_t>(kFileSize))
            throw std::runtime_error("cannot write " + path);
        ::close(out);
        // One byte in: every window of the file sits one byte off a chunk boundary.
        for (uint64_t at = 1; at + kWindow <= kFileSize; at += kWindow) {
            present.push_back(libdeflate_crc32(0, bytes.data() + at, kWindow));
        }
        std::mt19937 other(2);
        for (std::size_t i = 0; i < present.size(); ++i) absent.push_back(other());
        descriptor = ::open(path.c_str(), O_RDONLY);
    }
    ~OldFile() {
        ::close(descriptor);
        std::filesystem::remove(path);
    }
    std::string path;
    std::vector<uint32_t> present, absent;
    int descriptor;
};

OldFile& Old() {
    static OldFile file;
    return file;
}

void Scan(benchmark::State& state, bool found) {
    OldFile& old = Old();
    pmx::file::WindowScanner scanner(kWindow, found ? old.present : old.absent);
    uint64_t accepted = 0;
    for (auto _ : state) {
        scanner.Scan(old.descriptor, 0, kFileSize, kFileSize,
                     [&](uint64_t, const uint8_t*, uint32_t) { return ++accepted, true; });
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileSize));
    state.counters["accepted"] = static_cast<double>(accepted) / state.iterations();
}

BENCHMARK_CAPTURE(Scan, nothing_found, false)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(Scan, all_found, true)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

}  // namespace
