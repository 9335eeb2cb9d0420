// CRC-32 of 256 MiB, as chunk verification computes it: libdeflate against Boost.CRC's
// standard CRC-32. The buffer is written before timing, so no first-touch page cost is counted.
#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>
#include <boost/crc.hpp>
#include <libdeflate.h>

namespace {

constexpr std::size_t kBytes = std::size_t{256} << 20;

// Filled on the first call and then shared by both benchmarks. Each calls it ahead of its timing
// loop, which keeps the filling out of the measured time.
const std::vector<unsigned char>& Data() {
    static const std::vector<unsigned char> data = [] {
        std::vector<unsigned char> bytes(kBytes);
        // A xorshift generator with a fixed seed, so each run checksums the same bytes. The seed
        // must not be zero: shifts and xors would keep x at zero and fill the buffer with zeros.
        uint32_t x = 2463534242u;
        for (unsigned char& b : bytes) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            b = static_cast<unsigned char>(x);
        }
        return bytes;
    }();
    return data;
}

uint32_t BoostCrc(const std::vector<unsigned char>& data) {
    boost::crc_32_type crc;
    crc.process_bytes(data.data(), data.size());
    return crc.checksum();
}

void BM_Crc32Libdeflate(benchmark::State& state) {
    const std::vector<unsigned char>& data = Data();
    uint32_t crc = 0;
    for (auto _ : state) {
        crc = libdeflate_crc32(0, data.data(), data.size());
        benchmark::DoNotOptimize(crc);
    }
    // Runs once after the loop, so the Boost pass is not timed with libdeflate's.
    if (crc != BoostCrc(data)) state.SkipWithError("libdeflate and Boost disagree");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}

void BM_Crc32Boost(benchmark::State& state) {
    const std::vector<unsigned char>& data = Data();
    for (auto _ : state) benchmark::DoNotOptimize(BoostCrc(data));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}

// One iteration is one pass over the 268,435,456 bytes.
BENCHMARK(BM_Crc32Libdeflate)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Crc32Boost)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
