/*
 * Counts retries up to a fixed limit.
 */
#include "engine/work/LimitedRetryable.h"

namespace pmx {

LimitedRetryable::LimitedRetryable(uint64_t limit) : limit_(limit) {}

bool LimitedRetryable::Retry() {
    // Testing before counting keeps used_ at or below limit_; limit 0 refuses at once.
    if (used_ >= limit_) return false;
    ++used_;
    return true;
}

bool LimitedRetryable::RetriesRemain() const { return used_ < limit_; }

void LimitedRetryable::Reset() { used_ = 0; }

}  // namespace pmx
