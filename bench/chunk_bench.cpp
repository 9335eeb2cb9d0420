// The two ways a chunk of a preallocated file is received, timed in the same run on 1 GiB of
// 1 MiB chunks from 2 threads (this machine's cores): a pooled memory buffer written with one
// positioned write on release, against a fresh shared mapping of the file. Each chunk is
// written in 16 KiB pieces (as a download delivers it), checked by CRC-32 and released, as the
// chunk works do; every pass starts from a freshly reserved file.
// Then verification in place of a complete 1 GiB package (8 files of 128 MiB) through the
// verify works, in both modes, against one plain read loop over the same files, all from the
// page cache.
// Files go to $PMX_BENCH_DIR or the temporary folder and are deleted afterwards.
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <libdeflate.h>
#include <unistd.h>

#include "engine/manifest/FileManifest.h"
#include "engine/work/ParallelWork.h"
#include "engine/works/LazyParallelVerifyMultipleChunksWork.h"
#include "file/ChunkBuffer.h"
#include "file/ChunkBufferPool.h"
#include "file/MemoryMappedData.h"
#include "file/SharedFile.h"
#include "file/posix/FilesystemImpl.h"
#include "tests/engine/works/ChunkHarness.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr uint64_t kChunk = 1ull << 20;
constexpr uint64_t kTotal = 1ull << 30;
constexpr std::size_t kPiece = 16 << 10;
constexpr int kThreads = 2;
constexpr int kFiles = 8;
constexpr uint64_t kFileSize = kTotal / kFiles;

std::string BenchFolder() {
    const char* folder = std::getenv("PMX_BENCH_DIR");
    return folder && *folder ? folder : fs::temp_directory_path().string();
}

std::vector<uint8_t> RandomBytes(uint64_t size, uint64_t seed) {
    std::vector<uint8_t> bytes(size);
    std::mt19937_64 random(seed);
    for (std::size_t i = 0; i + 8 <= bytes.size(); i += 8) {
        const uint64_t value = random();
        std::memcpy(bytes.data() + i, &value, 8);
    }
    return bytes;
}

// One pass of the write path; seconds from the first chunk to the last.
double ReceiveFile(pmx::file::Filesystem& filesystem, const std::string& folder, bool buffers,
                   const std::vector<uint8_t>& chunk) {
    const std::string name = "chunk_bench.bin";
    auto file = filesystem.OpenSharedFile(folder, name, pmx::file::OpenType::CreateNew, true, 0,
                                          kTotal - 1);
    if (!file->Allocate(kTotal)) throw std::runtime_error("not preallocated");
    const uint32_t expected = libdeflate_crc32(0, chunk.data(), chunk.size());
    const auto pool = pmx::file::ChunkBufferPool::Create(48);
    std::atomic<uint64_t> next{0};
    std::atomic<bool> failed{false};
    const auto work = [&] {
        try {
            for (uint64_t lower; (lower = next++ * kChunk) < kTotal;) {
                const uint64_t upper = lower + kChunk - 1;
                std::shared_ptr<pmx::file::MemoryMappedData> map;
                if (buffers) {
                    map = std::make_shared<pmx::file::ChunkBuffer>(
                        file, pool->TryAcquireBuffer(kChunk), lower, upper);
                } else {
                    map = file->CreateMemoryMap(lower, upper);
                }
                for (std::size_t done = 0; done < kChunk; done += kPiece) {
                    map->Write(chunk.data() + done, kPiece);
                }
                if (map->Crc32() != expected) failed = true;
                if (buffers) map->Flush();
            }
        } catch (...) {
            failed = true;
        }
    };
    const auto start = Clock::now();
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) threads.emplace_back(work);
    for (auto& thread : threads) thread.join();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    file.reset();
    fs::remove(fs::path(folder) / name);
    if (failed) throw std::runtime_error("a chunk failed");
    return seconds;
}

void BM_ReceiveChunks(benchmark::State& state) {
    const std::string folder = BenchFolder();
    if (fs::space(folder).available < 2 * kTotal) {
        state.SkipWithError("not enough free space in the bench folder");
        return;
    }
    const std::vector<uint8_t> chunk = RandomBytes(kChunk, 7);
    pmx::file::posix::FilesystemImpl filesystem;
    double buffers = 0;
    double mappings = 0;
    for (auto _ : state) {
        buffers = ReceiveFile(filesystem, folder, true, chunk);
        mappings = ReceiveFile(filesystem, folder, false, chunk);
        state.SetIterationTime(buffers);
    }
    state.counters["buffers_MiB/s"] = kTotal / double(1 << 20) / buffers;
    state.counters["mappings_MiB/s"] = kTotal / double(1 << 20) / mappings;
    // Above 1: buffers are faster.
    state.counters["mappings/buffers"] = mappings / buffers;
}

BENCHMARK(BM_ReceiveChunks)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// A file of the package, with the checksums of its bytes.
class PackageFile : public pmx::FileManifest {
public:
    PackageFile(std::string path, const std::vector<uint8_t>& bytes) : path_(std::move(path)) {
        for (uint64_t lower = 0; lower < bytes.size(); lower += kChunk) {
            checksums_.push_back(libdeflate_crc32(0, bytes.data() + lower, kChunk));
        }
    }
    void Read(const boost::property_tree::ptree&) override {}
    const std::string& Path() const override { return path_; }
    uint64_t ChunkSize() const override { return kChunk; }
    uint64_t FileSize() const override { return kFileSize; }
    const std::vector<uint32_t>& Checksums() const override { return checksums_; }

private:
    const std::string path_;
    std::vector<uint32_t> checksums_;
};

double ReadLoop(const std::vector<std::string>& paths) {
    std::vector<uint8_t> buffer(kChunk);
    const auto start = Clock::now();
    for (const std::string& path : paths) {
        const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (descriptor < 0) throw std::runtime_error("open failed");
        while (read(descriptor, buffer.data(), buffer.size()) > 0) {
        }
        close(descriptor);
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double VerifyPackage(bool buffers, const std::string& folder,
                     const std::vector<std::shared_ptr<PackageFile>>& files) {
    pmx::test::ChunkHarness harness([&](pmx::TransferConfig& config, pmx::TransferParams& params) {
        config.chunkBuffers = buffers;
        params.destPath = folder;
    });
    auto root = pmx::ParallelWork::Create(files.size());
    for (const auto& file : files) {
        auto data = pmx::TransferSharedFileData::Create(file->Path(), kFileSize);
        data->file = harness.filesystem.OpenSharedFile(
            folder, file->Path(), pmx::file::OpenType::OpenExisting, true, 0, kFileSize - 1);
        root->AddWork(pmx::LazyParallelVerifyMultipleChunksWork::Create(harness.iface, file, data));
    }
    const auto start = Clock::now();
    const pmx::WorkStatus status = harness.Run(root);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (status.result != pmx::WorkResult::Success ||
        harness.Progress().verified != static_cast<int64_t>(kTotal)) {
        throw std::runtime_error("verification failed");
    }
    return seconds;
}

void BM_VerifyPackageInPlace(benchmark::State& state) {
    const std::string folder = (fs::path(BenchFolder()) / "chunk_bench_package").string();
    if (fs::space(BenchFolder()).available < 2 * kTotal) {
        state.SkipWithError("not enough free space in the bench folder");
        return;
    }
    fs::remove_all(folder);
    fs::create_directories(folder);
    std::vector<std::shared_ptr<PackageFile>> files;
    std::vector<std::string> paths;
    for (int i = 0; i < kFiles; ++i) {
        const std::vector<uint8_t> bytes = RandomBytes(kFileSize, 100 + i);
        const std::string name = "f" + std::to_string(i) + ".bin";
        files.push_back(std::make_shared<PackageFile>(name, bytes));
        paths.push_back((fs::path(folder) / name).string());
        std::ofstream(paths.back(), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
    ReadLoop(paths);  // everything in the page cache before anything is timed
    double read = 0;
    double buffers = 0;
    double mappings = 0;
    for (auto _ : state) {
        read = ReadLoop(paths);
        buffers = VerifyPackage(true, folder, files);
        mappings = VerifyPackage(false, folder, files);
        state.SetIterationTime(buffers);
    }
    fs::remove_all(folder);
    state.counters["read_ms"] = read * 1000;
    state.counters["buffers_ms"] = buffers * 1000;
    state.counters["mappings_ms"] = mappings * 1000;
    // The goal: at most 2.
    state.counters["buffers/read"] = buffers / read;
    state.counters["mappings/read"] = mappings / read;
}

BENCHMARK(BM_VerifyPackageInPlace)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
