#pragma once

#include <cstdint>

namespace pmx {

// A retry budget. Not synchronised: its owner serialises access (a simple work's budget is used
// only by the thread running it, a composite's under the composite's mutex).
class LimitedRetryable {
public:
    explicit LimitedRetryable(uint64_t limit);

    // Consumes one retry; false once the budget is spent.
    bool Retry();
    bool RetriesRemain() const;
    // Restores the whole budget.
    void Reset();

    uint64_t Limit() const { return limit_; }
    uint64_t Used() const { return used_; }

private:
    const uint64_t limit_;
    uint64_t used_ = 0;
};

}  // namespace pmx
