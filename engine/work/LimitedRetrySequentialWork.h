#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "engine/work/LimitedRetryable.h"
#include "engine/work/SequentialWork.h"
#include "platform/ThreadSafety.h"

namespace pmx {

// A sequence that starts over when a child ends with Failure: up to `limit` times silently; after
// that each Failure is announced as a RetryableError (retry false), which halts the workflow, and
// the sequence is restarted again so that it runs once the workflow is retried. The budget is
// restored only by Reset, not by those restarts.
// Thread-safety and ownership as CompositeWork.
class LimitedRetrySequentialWork : public SequentialWork {
public:
    static std::shared_ptr<LimitedRetrySequentialWork> Create(uint64_t limit,
                                                              std::size_t reserve = 0);
    static std::shared_ptr<LimitedRetrySequentialWork> Create(WorkCompleteCallback& callback,
                                                              uint64_t limit,
                                                              std::size_t reserve = 0);

    explicit LimitedRetrySequentialWork(uint64_t limit, std::size_t reserve = 0);
    LimitedRetrySequentialWork(WorkCompleteCallback& callback, uint64_t limit,
                               std::size_t reserve = 0);

    // Consumes the budget.
    bool Retry() const override;
    // Restores the budget, then resets the sequence.
    void Reset() override;
    // A Failure becomes a (not completed) RetryableError with the child's data.
    CompositeWorkState ProcessWork(const std::shared_ptr<const Work>& child,
                                   const WorkStatus& status) override PMX_REQUIRES(StateMutex());
    // Resets the sequence but keeps what was spent of the budget.
    void Restart() override PMX_REQUIRES(StateMutex());

private:
    // Retry() is const in Work's interface but spends the budget.
    mutable LimitedRetryable retryable_ PMX_GUARDED_BY(StateMutex());
};

}  // namespace pmx
