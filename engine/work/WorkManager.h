#pragma once

#include <functional>
#include <memory>

namespace pmx {

class SimpleWork;
class SimpleWorkRunner;
class WorkflowRunner;

// Runs jobs on a pool of threads. Starting a job only queues it: it never runs on the calling
// thread, so callers may hold their own locks while starting jobs.
//
// Thread-safety: every operation may be called from any thread, including pool threads.
class WorkManager {
public:
    virtual ~WorkManager() = default;

    virtual void StartFunctor(std::function<void()> functor) = 0;
    virtual void StartSimpleWorkRunner(const SimpleWorkRunner& runner) = 0;
    virtual void StartWorkflowRunner(const WorkflowRunner& runner) = 0;

    // Runs one simple work outside any workflow: resets it, then starts a SimpleWorkRunner.
    void StartSimpleWork(const std::shared_ptr<SimpleWork>& work);

protected:
    WorkManager() = default;
    WorkManager(const WorkManager&) = delete;
    WorkManager& operator=(const WorkManager&) = delete;
};

}  // namespace pmx
