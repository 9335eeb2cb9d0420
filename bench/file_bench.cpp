// Writing a 1 GiB destination file the way transfers do (one reservation, then one shared
// mapping per 1 MiB chunk) against plain pwrite of the same bytes, timed in the same run so
// the ratio compares like with like. Arg 1 ends both with fsync (bytes on the device); arg 0
// stops at the page cache.
// Then the same chunk work from 1, 2 and 4 threads on one shared file, to see whether chunk
// threads of one transfer overlap or queue behind one another: through maps (fault the pages
// in, copy), maps synchronised after every chunk (msync), and positioned writes.
// Files go to $PMX_BENCH_DIR or the temporary folder and are deleted after every pass.
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include "file/MemoryMappedData.h"
#include "file/SharedFile.h"
#include "file/posix/FilesystemImpl.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr uint64_t kFileSize = 1ull << 30;
constexpr uint64_t kChunkSize = 1ull << 20;
constexpr const char* kFileName = "file_bench.bin";

std::string BenchFolder() {
    const char* folder = std::getenv("PMX_BENCH_DIR");
    return folder && *folder ? folder : fs::temp_directory_path().string();
}

// Removes a file left by an interrupted run; false, skipping the benchmark, when the folder has
// less than `needed` bytes free.
bool ClearFolder(benchmark::State& state, const std::string& folder, uint64_t needed) {
    if (fs::space(folder).available < needed) {
        state.SkipWithError("not enough free space in the bench folder");
        return false;
    }
    fs::remove(fs::path(folder) / kFileName);
    return true;
}

std::vector<uint8_t> ChunkBytes() {
    std::vector<uint8_t> bytes(kChunkSize);
    std::mt19937_64 random(42);
    for (auto& byte : bytes) byte = static_cast<uint8_t>(random());
    return bytes;
}

double WriteThroughMaps(pmx::file::Filesystem& filesystem, const std::string& folder,
                        const std::vector<uint8_t>& chunk, bool sync) {
    const auto start = Clock::now();
    {
        auto file = filesystem.OpenSharedFile(folder, kFileName, pmx::file::OpenType::CreateNew,
                                              true, 0, kFileSize - 1);
        if (!file->Allocate(kFileSize)) throw std::runtime_error("not preallocated");
        for (uint64_t lower = 0; lower < kFileSize; lower += kChunkSize) {
            auto map = file->CreateMemoryMap(lower, lower + kChunkSize - 1);
            map->Fetch();
            map->Write(chunk.data(), chunk.size());
        }
        if (sync) file->Flush();
    }
    const auto elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    fs::remove(fs::path(folder) / kFileName);
    return elapsed;
}

double WriteThroughPwrite(const std::string& folder, const std::vector<uint8_t>& chunk, bool sync) {
    const std::string path = (fs::path(folder) / kFileName).string();
    const auto start = Clock::now();
    const int descriptor = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (descriptor < 0) throw std::runtime_error("open failed");
    for (uint64_t offset = 0; offset < kFileSize; offset += kChunkSize) {
        if (pwrite(descriptor, chunk.data(), chunk.size(), static_cast<off_t>(offset)) !=
            static_cast<ssize_t>(chunk.size())) {
            close(descriptor);
            throw std::runtime_error("pwrite failed");
        }
    }
    if (sync && fsync(descriptor) != 0) throw std::runtime_error("fsync failed");
    close(descriptor);
    const auto elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    fs::remove(path);
    return elapsed;
}

void BM_PreallocatedMapsVersusPwrite(benchmark::State& state) {
    const bool sync = state.range(0) != 0;
    const std::string folder = BenchFolder();
    if (!ClearFolder(state, folder, 3 * kFileSize)) return;
    const std::vector<uint8_t> chunk = ChunkBytes();
    pmx::file::posix::FilesystemImpl filesystem;
    double mapsSeconds = 0;
    double pwriteSeconds = 0;
    bool mapsFirst = true;
    for (auto _ : state) {
        // Alternate the order so neither method always inherits the other's dirty pages.
        double maps;
        double plain;
        if (mapsFirst) {
            maps = WriteThroughMaps(filesystem, folder, chunk, sync);
            plain = WriteThroughPwrite(folder, chunk, sync);
        } else {
            plain = WriteThroughPwrite(folder, chunk, sync);
            maps = WriteThroughMaps(filesystem, folder, chunk, sync);
        }
        mapsFirst = !mapsFirst;
        state.SetIterationTime(maps);
        mapsSeconds += maps;
        pwriteSeconds += plain;
    }
    const double iterations = static_cast<double>(state.iterations());
    state.counters["maps_GiB/s"] = iterations / mapsSeconds;
    state.counters["pwrite_GiB/s"] = iterations / pwriteSeconds;
    // Above 1: the mapped path is faster.
    state.counters["pwrite/maps"] = pwriteSeconds / mapsSeconds;
}

BENCHMARK(BM_PreallocatedMapsVersusPwrite)
    ->ArgName("fsync")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(2)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

constexpr uint64_t kThreadedFileSize = 64ull << 20;

enum class ChunkPath { Maps, SyncedMaps, PositionedWrites };

// One pass: `threads` threads take the chunks of one reserved file in turn; seconds spent from
// the first chunk to the last (opening and reserving the file is not counted).
double WriteChunksInParallel(pmx::file::Filesystem& filesystem, const std::string& folder,
                             const std::vector<uint8_t>& chunk, int threads, ChunkPath path) {
    auto file = filesystem.OpenSharedFile(folder, kFileName, pmx::file::OpenType::CreateNew, true,
                                          0, kThreadedFileSize - 1);
    if (!file->Allocate(kThreadedFileSize)) throw std::runtime_error("not preallocated");
    std::atomic<uint64_t> next{0};
    std::atomic<bool> failed{false};
    const auto work = [&] {
        try {
            for (uint64_t lower; (lower = next++ * kChunkSize) < kThreadedFileSize;) {
                if (path == ChunkPath::PositionedWrites) {
                    file->Write(lower, chunk.data(), chunk.size());
                    continue;
                }
                auto map = file->CreateMemoryMap(lower, lower + kChunkSize - 1);
                map->Fetch();
                map->Write(chunk.data(), chunk.size());
                if (path == ChunkPath::SyncedMaps) map->Flush();
            }
        } catch (...) {
            failed = true;
        }
    };
    const auto start = Clock::now();
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) pool.emplace_back(work);
    for (auto& thread : pool) thread.join();
    const auto elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    file.reset();
    fs::remove(fs::path(folder) / kFileName);
    if (failed) throw std::runtime_error("a chunk failed");
    return elapsed;
}

void BM_ParallelChunks(benchmark::State& state) {
    const int threads = static_cast<int>(state.range(0));
    const auto path = static_cast<ChunkPath>(state.range(1));
    const std::string folder = BenchFolder();
    if (!ClearFolder(state, folder, 2 * kThreadedFileSize)) return;
    const std::vector<uint8_t> chunk = ChunkBytes();
    pmx::file::posix::FilesystemImpl filesystem;
    double seconds = 0;
    for (auto _ : state) {
        const double pass = WriteChunksInParallel(filesystem, folder, chunk, threads, path);
        state.SetIterationTime(pass);
        seconds += pass;
    }
    const double bytes = static_cast<double>(kThreadedFileSize) * state.iterations();
    state.counters["MiB/s"] = bytes / (1 << 20) / seconds;
}

// Second argument: 0 maps, 1 maps synchronised per chunk, 2 positioned writes.
BENCHMARK(BM_ParallelChunks)
    ->ArgNames({"threads", "path"})
    ->ArgsProduct({{1, 2, 4}, {0, 1, 2}})
    ->Iterations(4)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
