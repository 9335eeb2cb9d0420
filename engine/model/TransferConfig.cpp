#include "engine/model/TransferConfig.h"

#include <algorithm>
#include <thread>

namespace pmx {

ThreadDefaults DefaultThreadCounts(uint64_t hardwareThreads) {
    // Measured with bench/compare.sh (1 GiB, 1 MiB chunks, 4 loopback nodes) on a busy 2-core
    // machine: 4, 8 and 12 workers took the same wall and CPU time within the noise, 16 took
    // more CPU; the lazy capacity (12, 16 or 24) changed neither. Peak memory grows by about
    // 1.7 MiB per worker (a chunk buffer and a receive buffer), so 32 on large machines stays
    // near 100 MiB while keeping enough requests in flight for distant nodes.
    const uint64_t threads = std::max<uint64_t>(hardwareThreads, 1);
    // Compare before doubling so an absurd count cannot wrap.
    const uint64_t k = threads >= 16 ? 32 : std::max<uint64_t>(2 * threads, 12);
    return {k, k, 2 * k};
}

TransferConfig::TransferConfig() {
    const ThreadDefaults defaults = DefaultThreadCounts(std::thread::hardware_concurrency());
    workerThreads = defaults.workerThreads;
    workflowConcurrency = defaults.workflowConcurrency;
    lazyCapacity = defaults.lazyCapacity;
}

}  // namespace pmx
