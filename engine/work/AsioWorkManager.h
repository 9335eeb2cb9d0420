#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <thread>

#include "engine/work/WorkManager.h"

namespace pmx {

// A WorkManager over a Boost.Asio io_context run by its own threads. Jobs are taken in posting
// order; any thread may run any job, so jobs on different threads are not ordered.
//
// Thread-safety: the start operations may be called from any thread, pool threads included, until
// the destructor has begun. Shutdown and the destructor must not be called from a pool thread.
class AsioWorkManager : public WorkManager {
public:
    // Starts threadCount threads (zero is allowed: nothing then runs). With finish set, the
    // destructor runs every queued job first, including jobs queued by jobs; otherwise it
    // discards the jobs not yet started and waits only for the running ones. If a thread cannot
    // be started, the ones already started are stopped and joined and the failure is thrown
    // (std::system_error from std::thread): a pool never runs with fewer threads than asked.
    AsioWorkManager(std::size_t threadCount, bool finish);
    // As above, starting each thread through startThread, which returns the started thread or
    // throws.
    using ThreadStarter = std::function<std::thread(std::function<void()> body)>;
    AsioWorkManager(std::size_t threadCount, bool finish, const ThreadStarter& startThread);
    // Shutdown.
    ~AsioWorkManager() override;

    // Ends the threads as described at construction and joins them. Jobs started afterwards never
    // run; they are released with the manager. Idempotent.
    void Shutdown();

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
