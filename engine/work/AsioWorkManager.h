#pragma once

#include <cstddef>
#include <functional>
#include <memory>

#include "engine/work/WorkManager.h"

namespace pmx {

// A WorkManager over a Boost.Asio io_context run by its own threads. Jobs are taken in posting
// order; any thread may run any job, so jobs on different threads are not ordered.
//
// Thread-safety: the start operations may be called from any thread, pool threads included. The
// destructor must not be called from a pool thread.
class AsioWorkManager : public WorkManager {
public:
    // Starts threadCount threads (zero is allowed: nothing then runs). With finish set, the
    // destructor runs every queued job first, including jobs queued by jobs; otherwise it
    // discards the jobs not yet started and waits only for the running ones.
    AsioWorkManager(std::size_t threadCount, bool finish);
    ~AsioWorkManager() override;

    void StartFunctor(std::function<void()> functor) override;
    void StartSimpleWorkRunner(const SimpleWorkRunner& runner) override;
    void StartWorkflowRunner(const WorkflowRunner& runner) override;

    std::size_t ThreadCount() const { return threadCount_; }

private:
    struct Impl;

    const std::size_t threadCount_;
    const bool finish_;
    const std::unique_ptr<Impl> impl_;
};

}  // namespace pmx
