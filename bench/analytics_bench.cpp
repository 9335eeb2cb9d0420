// What analytics and logging cost: the work loggers on the thread that finishes a work (where
// they must stay cheap), log entries written per second end to end, and the JSON body writer
// against the platform's JSON writer.

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>

#include <benchmark/benchmark.h>
#include <boost/property_tree/ptree.hpp>

#include "engine/analytics/JsonTreeWriter.h"
#include "engine/analytics/JsonWorkLogManager.h"
#include "engine/analytics/OptimizerAnalyticsRequest.h"
#include "engine/analytics/SimpleEventAnalyticsRequest.h"
#include "engine/work/NoOpWork.h"
#include "engine/work/WorkCompleteCallback.h"
#include "file/posix/FilesystemImpl.h"
#include "platform/Json.h"

namespace pmx {
namespace {

namespace pt = boost::property_tree;

// The real file system with the application-data folder in a fresh temporary folder, removed at
// the end.
class TempFilesystem : public file::posix::FilesystemImpl {
public:
    TempFilesystem() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "pmx-analytics-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        root_ = pattern;
    }
    ~TempFilesystem() override {
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
    std::string GetApplicationDataPath(ResourceDomain) override { return root_; }

private:
    std::string root_;
};

constexpr int32_t kDefaultMask = -9;

// Arg 0: a chunk-level success, dropped by the default mask; 1: a file-level success, queued.
void BM_CompletionLoggerOnCallerThread(benchmark::State& state) {
    TempFilesystem filesystem;
    JsonWorkLogManager manager(EventTypeFromMask(kDefaultMask), "logs", filesystem);
    WorkCompleteCallback& logger = manager.CompletionLogger(state.range(0) == 1);
    const std::shared_ptr<const Work> work = NoOpWork::Create();
    const WorkStatus status(WorkResult::Success);
    for (auto _ : state) logger.OnWorkComplete(work, status);
    state.SetItemsProcessed(state.iterations());
}
// A fixed count: queued entries pile up faster than the log pool writes them.
BENCHMARK(BM_CompletionLoggerOnCallerThread)->Arg(0)->Arg(1)->Iterations(100000);

// Entries queued and written until the file holds all of them.
void BM_LogEntriesWritten(benchmark::State& state) {
    constexpr int kEntries = 20000;
    pt::ptree entry;
    entry.put("event", "OnWorkComplete");
    entry.put("params.name", "OptimizedRequestChunkWork");
    entry.put("params.transferId", "0123456789abcdef");
    entry.put("params.workStatus.result", "3");
    for (auto _ : state) {
        TempFilesystem filesystem;
        JsonWorkLogManager manager(EventTypeFromMask(-1), "logs", filesystem);
        for (int i = 0; i < kEntries; ++i) manager.CopyAndTrackEvent(EventType::Event, entry);
    }
    state.SetItemsProcessed(state.iterations() * kEntries);
}
BENCHMARK(BM_LogEntriesWritten)->Unit(benchmark::kMillisecond)->UseRealTime();

// The body of a transfer's end event: its counter and one frame per download node.
pt::ptree EndEventBody() {
    TransferParams params;
    params.SetPartnerId("partner").SetPackageId("package").SetVersionId("version");
    pt::ptree tree;
    SimpleEventAnalyticsRequest(params, "numCompletes")
        .Write(tree.push_back({"", pt::ptree()})->second);
    for (int node = 0; node < 8; ++node) {
        NodeMetrics metrics;
        metrics.bytes = 123456789;
        metrics.requestTime = 98765;
        metrics.numRequests = 321;
        OptimizerAnalyticsRequest(params, "node" + std::to_string(node) + ".example", metrics)
            .Write(tree.push_back({"", pt::ptree()})->second);
    }
    return tree;
}

void BM_JsonTreeWriter(benchmark::State& state) {
    const pt::ptree tree = EndEventBody();
    for (auto _ : state) benchmark::DoNotOptimize(JsonTreeWriter::ToString(tree));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_JsonTreeWriter);

void BM_PlatformJsonWrite(benchmark::State& state) {
    const pt::ptree tree = EndEventBody();
    for (auto _ : state) {
        std::ostringstream out;
        Json::WritePtree(out, tree);
        benchmark::DoNotOptimize(out.str());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PlatformJsonWrite);

}  // namespace
}  // namespace pmx
