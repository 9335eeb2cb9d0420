/*
 * Turns a child's Failure into a RetryableError, so that a sequence can be run again from its
 * first child for as long as its budget lasts. Retry spends from that budget and Restart rewinds
 * without refilling it, while Reset does both, each under the composite's mutex.
 */
#include "engine/work/LimitedRetrySequentialWork.h"

namespace pmx {

std::shared_ptr<LimitedRetrySequentialWork> LimitedRetrySequentialWork::Create(
    uint64_t limit, std::size_t reserve) {
    return std::make_shared<LimitedRetrySequentialWork>(limit, reserve);
}

std::shared_ptr<LimitedRetrySequentialWork> LimitedRetrySequentialWork::Create(
    WorkCompleteCallback& callback, uint64_t limit, std::size_t reserve) {
    return std::make_shared<LimitedRetrySequentialWork>(callback, limit, reserve);
}

LimitedRetrySequentialWork::LimitedRetrySequentialWork(uint64_t limit, std::size_t reserve)
    : SequentialWork(reserve), retryable_(limit) {}

LimitedRetrySequentialWork::LimitedRetrySequentialWork(WorkCompleteCallback& callback,
                                                       uint64_t limit, std::size_t reserve)
    : SequentialWork(callback, reserve), retryable_(limit) {}

bool LimitedRetrySequentialWork::Retry() const {
    const Lock lock(StateMutex());
    return retryable_.Retry();
}

void LimitedRetrySequentialWork::Reset() {
    const Lock lock(StateMutex());
    retryable_.Reset();
    SequentialWork::Reset();
}

CompositeWorkState LimitedRetrySequentialWork::ProcessWork(const std::shared_ptr<const Work>& child,
                                                           const WorkStatus& status) {
    // Caught here, a Failure never reaches the base class, which would end the sequence with it.
    if (status.result == WorkResult::Failure) {
        return CompositeWorkState(WorkStatus(WorkResult::RetryableError, status.data));
    }
    return SequentialWork::ProcessWork(child, status);
}

void LimitedRetrySequentialWork::Restart() {
    // The qualified call matters: the virtual Reset would also refill the budget, and a child that
    // fails each time would be restarted silently without end.
    SequentialWork::Reset();
    QueueAvailableWork(RequireWorkflow());
}

}  // namespace pmx
