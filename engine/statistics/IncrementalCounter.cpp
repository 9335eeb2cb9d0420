#include "engine/statistics/IncrementalCounter.h"

namespace pmx {

uint64_t IncrementalCounter::TakeIncrement() {
    std::lock_guard<std::mutex> lock(mutex_);
    const uint64_t total = Total();
    // Unsigned arithmetic keeps the delta exact even if the total ever wraps.
    const uint64_t delta = total - reported_;
    reported_ = total;
    return delta;
}

}  // namespace pmx
