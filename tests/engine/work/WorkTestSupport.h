#pragma once

// Small fakes and helpers shared by the work engine's tests.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "engine/work/LimitedRetrySimpleWork.h"
#include "engine/work/SimpleWorkRunner.h"
#include "engine/work/Work.h"
#include "engine/work/WorkCompleteCallback.h"
#include "engine/work/WorkManager.h"
#include "engine/work/WorkStatus.h"
#include "engine/work/WorkflowRunner.h"

namespace pmx {
namespace test {

// Generous: only a deadlock or a lost wake-up ever reaches it.
constexpr std::chrono::seconds kDeadline{60};

const char* ResultName(WorkResult result);

// "Success", "Failure:summary", "RetryableError+retry": the parts of a status a test compares.
std::string Format(const WorkStatus& status);

// A thread-safe list of lines, for recording what ran and in which order.
class EventLog {
public:
    void Add(std::string line);
    std::vector<std::string> Lines() const;
    // The lines joined with single spaces.
    std::string Joined() const;

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

// A simple work named `name` that runs `task` with its attempt number (1 for the first run of
// the test) and logs its name to an optional EventLog each time the task runs. Allows `retryLimit`
// automatic retries; counts calls of InterruptTask.
class TaskWork : public LimitedRetrySimpleWork {
public:
    using Task = std::function<WorkStatus(int attempt)>;

    static std::shared_ptr<TaskWork> Create(std::string name, Task task, EventLog* log = nullptr,
                                            uint64_t retryLimit = 0);
    // Always returns result, with the name as error message unless it is Success.
    static std::shared_ptr<TaskWork> Returning(std::string name, WorkResult result,
                                               EventLog* log = nullptr);

    TaskWork(std::string name, Task task, EventLog* log, uint64_t retryLimit);

    using Work::Describe;
    void Describe(boost::property_tree::ptree& tree) const override;
    WorkStatus ExecuteTask() override;
    void InterruptTask() override { ++interruptTaskCalls_; }

    const std::string& Name() const { return name_; }
    int Attempts() const { return attempts_; }
    int InterruptTaskCalls() const { return interruptTaskCalls_; }

private:
    const std::string name_;
    const Task task_;
    EventLog* const log_;
    std::atomic<int> attempts_{0};
    std::atomic<int> interruptTaskCalls_{0};
};

// A status with a WorkErrorData naming `message`.
WorkStatus ErrorStatus(WorkResult result, const std::string& message);

// The "name" a work describes itself with.
std::string NameOf(const Work& work);

// Records every status a work announces and lets a test wait for them.
class StatusRecorder : public WorkCompleteCallback {
public:
    void OnWorkComplete(const std::shared_ptr<const Work>& work, const WorkStatus& status) override;

    std::vector<WorkStatus> Statuses() const;
    // Formatted statuses, joined with single spaces.
    std::string Joined() const;
    // Waits until at least count statuses arrived; false at the deadline.
    bool WaitForCount(std::size_t count) const;

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<WorkStatus> statuses_;
};

// A work manager that only collects jobs; the test runs them on its own thread, in any order.
class FakeWorkManager : public WorkManager {
public:
    void StartFunctor(std::function<void()> functor) override;
    void StartSimpleWorkRunner(const SimpleWorkRunner& runner) override;
    void StartWorkflowRunner(const WorkflowRunner& runner) override;

    std::size_t Pending() const { return runners_.size(); }
    // Names of the works of the pending workflow runners, oldest first, joined with spaces.
    std::string PendingNames() const;
    // Runs and removes the pending runner of the work named name; false if there is none.
    bool Run(const std::string& name);
    // Runs pending runners, oldest first, until none is left.
    void RunAll();

private:
    std::deque<WorkflowRunner> runners_;
    std::deque<std::function<void()>> functors_;
};

}  // namespace test
}  // namespace pmx
