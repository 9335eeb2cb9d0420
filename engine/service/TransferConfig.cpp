/*
 * Derives the default thread counts from the hardware and fills a new configuration with them.
 */
#include "engine/service/TransferConfig.h"

#include <algorithm>
#include <thread>

namespace pmx {

ThreadDefaults DefaultThreadCounts(uint64_t hardwareThreads) {
    // Zero, which hardware_concurrency returns when it cannot tell, counts as one thread. Thus 0
    // to 6 threads give k = 12, 8 give 16, and 16 or more give 32.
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
