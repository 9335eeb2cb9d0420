// Reading a large package manifest: 10 000 files, 1 000 000 chunks (8 MB of checksum text), the
// way the XML source does it: nesting guard, XML parse, attribute mapping, then the document
// rules. Reports the time per read and the peak memory one read adds on top of the document.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <sstream>
#include <string>

#include <benchmark/benchmark.h>
#include <boost/property_tree/ptree.hpp>
#include <malloc.h>

#include "engine/manifest/ManifestPtreeReader.h"
#include "engine/manifest/StandardPackageManifest.h"

// Heap accounting: every C++ allocation of the process goes through these, so the peak of live
// heap bytes during one read is exact (the resident set would hide reused free memory).
namespace {
std::atomic<size_t> liveBytes{0};
std::atomic<size_t> peakBytes{0};

void* Allocate(size_t size) {
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p == nullptr) throw std::bad_alloc();
    const size_t live = liveBytes += malloc_usable_size(p);
    size_t peak = peakBytes.load();
    while (live > peak && !peakBytes.compare_exchange_weak(peak, live)) {
    }
    return p;
}

void Release(void* p) {
    if (p == nullptr) return;
    liveBytes -= malloc_usable_size(p);
    std::free(p);
}
}  // namespace

void* operator new(size_t size) { return Allocate(size); }
void* operator new[](size_t size) { return Allocate(size); }
void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
void operator delete(void* p, size_t) noexcept { Release(p); }
void operator delete[](void* p, size_t) noexcept { Release(p); }

namespace pmx {
namespace {

constexpr int kFiles = 10000;
constexpr int kChunksPerFile = 100;
constexpr uint64_t kChunkSize = 1 << 20;

const std::string& Document() {
    static const std::string document = [] {
        std::string xml =
            "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<package id=\"bench\" name=\"Bench\" "
            "partnerId=\"partner\" versionId=\"1.0\" run=\"bin/file0.bin\">\n<files>\n";
        char checksum[9];
        for (int f = 0; f < kFiles; ++f) {
            xml += "<file path=\"bin/file" + std::to_string(f) + ".bin\" chunksize=\"" +
                   std::to_string(kChunkSize) + "\" size=\"" +
                   std::to_string(kChunkSize * kChunksPerFile - 17) + "\" checksums=\"";
            for (int c = 0; c < kChunksPerFile; ++c) {
                std::snprintf(checksum, sizeof checksum, "%08x", f * 7919u + c * 104729u);
                xml += checksum;
            }
            xml += "\"/>\n";
        }
        return xml + "</files>\n</package>\n";
    }();
    return document;
}

void ReadPackage(const std::string& text, StandardPackageManifest& package) {
    std::stringstream in(text);
    boost::property_tree::ptree tree;
    ManifestPtreeReader::ReadXml(in, tree);
    package.Read(tree);
}

// The highest live heap during one read, above the heap before it (the document included), and
// what the finished manifest keeps.
void MeasureRead(double& peakMegabytes, double& keptMegabytes) {
    const std::string& text = Document();
    const size_t before = liveBytes.load();
    peakBytes = before;
    StandardPackageManifest package;
    ReadPackage(text, package);
    peakMegabytes = (peakBytes.load() - before) / 1048576.0;
    keptMegabytes = (liveBytes.load() - before) / 1048576.0;
}

void BM_ReadPackageManifest(benchmark::State& state) {
    const std::string& text = Document();
    size_t chunks = 0;
    for (auto _ : state) {
        StandardPackageManifest package;
        ReadPackage(text, package);
        chunks = 0;
        for (const auto& file : package.Files()) chunks += file->Checksums().size();
    }
    if (chunks != size_t{kFiles} * kChunksPerFile) state.SkipWithError("wrong chunk count");
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
    state.counters["document_MB"] = text.size() / 1048576.0;
    double peak = 0;
    double kept = 0;
    MeasureRead(peak, kept);
    state.counters["peak_heap_MB"] = peak;
    state.counters["manifest_MB"] = kept;
}
BENCHMARK(BM_ReadPackageManifest)->Unit(benchmark::kMillisecond)->MinTime(3.0);

void BM_ParseXmlOnly(benchmark::State& state) {
    const std::string& text = Document();
    for (auto _ : state) {
        std::stringstream in(text);
        boost::property_tree::ptree tree;
        ManifestPtreeReader::ReadXml(in, tree);
        benchmark::DoNotOptimize(tree.size());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ParseXmlOnly)->Unit(benchmark::kMillisecond)->MinTime(3.0);

void BM_NestingGuardOnly(benchmark::State& state) {
    const std::string& text = Document();
    for (auto _ : state) benchmark::DoNotOptimize(ManifestPtreeReader::XmlNestingDepth(text));
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_NestingGuardOnly)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace pmx
