// Scheduling overhead of the work engine: no-op simple works completed per second through a
// StandardWorkflow, the path every chunk of a download takes.

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

#include <benchmark/benchmark.h>

#include "engine/work/AsioWorkManager.h"
#include "engine/work/LazyParallelWork.h"
#include "engine/work/NoOpWork.h"
#include "engine/work/StandardWorkflow.h"
#include "engine/work/WorkCompleteCallback.h"

namespace pmx {
namespace {

constexpr int64_t kWorks = 100000;
constexpr uint64_t kConcurrency = 12;
// Twice the concurrency, as the engine's default lazy capacity.
constexpr uint64_t kLazyCapacity = 2 * kConcurrency;

class NoOpGenerator : public LazyParallelWork {
public:
    NoOpGenerator(WorkCompleteCallback& callback, int64_t count)
        : LazyParallelWork(callback, kLazyCapacity), remaining_(count) {}
    std::shared_ptr<Work> ConstructNextChild() override {
        if (remaining_ == 0) return nullptr;
        --remaining_;
        return NoOpWork::Create();
    }

private:
    int64_t remaining_;
};

class Completion : public WorkCompleteCallback {
public:
    void OnWorkComplete(const std::shared_ptr<const Work>&, const WorkStatus&) override {
        const std::lock_guard<std::mutex> lock(mutex_);
        done_ = true;
        changed_.notify_all();
    }
    void Wait() {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return done_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool done_ = false;
};

// Arg: the work manager's thread count.
void BM_NoOpWorksThroughWorkflow(benchmark::State& state) {
    AsioWorkManager manager(static_cast<std::size_t>(state.range(0)), true);
    for (auto _ : state) {
        Completion completion;
        const auto root = std::make_shared<NoOpGenerator>(completion, kWorks);
        const std::shared_ptr<Workflow> workflow =
            StandardWorkflow::Create(root, manager, kConcurrency);
        workflow->Start();
        completion.Wait();
    }
    state.SetItemsProcessed(state.iterations() * kWorks);
}
BENCHMARK(BM_NoOpWorksThroughWorkflow)
    ->ArgName("threads")
    ->Arg(2)
    ->Arg(12)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace pmx
