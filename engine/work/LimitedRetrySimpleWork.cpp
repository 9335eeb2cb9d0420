/*
 * Joins a retry budget to the attempt loop of SimpleWork::Execute, which calls Retry after each
 * RetryableError; Reset refills the budget for the next run.
 */
#include "engine/work/LimitedRetrySimpleWork.h"

namespace pmx {

LimitedRetrySimpleWork::LimitedRetrySimpleWork(uint64_t limit) : retryable_(limit) {}

LimitedRetrySimpleWork::LimitedRetrySimpleWork(WorkCompleteCallback& callback, uint64_t limit)
    : SimpleWork(callback), retryable_(limit) {}

bool LimitedRetrySimpleWork::Retry() const { return retryable_.Retry(); }

void LimitedRetrySimpleWork::Reset() {
    SimpleWork::Reset();
    retryable_.Reset();
}

}  // namespace pmx
