#pragma once

#include <cstdint>

#include "engine/work/LimitedRetryable.h"
#include "engine/work/SimpleWork.h"

namespace pmx {

// A simple work whose task may ask for up to `limit` automatic retries per run, so one Execute
// runs the task at most limit + 1 times. Thread-safety as SimpleWork: the budget is used only by
// the thread running the work and restored by Reset.
class LimitedRetrySimpleWork : public SimpleWork {
public:
    // Consumes the budget.
    bool Retry() const override;
    // Clears the interrupted flag and restores the budget.
    void Reset() override;

protected:
    explicit LimitedRetrySimpleWork(uint64_t limit);
    LimitedRetrySimpleWork(WorkCompleteCallback& callback, uint64_t limit);

    const LimitedRetryable& Retryable() const { return retryable_; }

private:
    // Retry() is const in Work's interface but spends the budget.
    mutable LimitedRetryable retryable_;
};

}  // namespace pmx
