/*
 * Implements the helpers the work tests share: text forms of statuses, works that run a given
 * function, recorders, and a work manager driven by hand. The log and the status recorder guard
 * their lists with a mutex, since works may report from pool threads. The fake manager has no
 * lock: it queues runners until the test picks one by name or drains the queue, so the order of
 * execution is up to the test.
 */
#include "tests/engine/work/WorkTestSupport.h"

#include <algorithm>

#include "engine/work/SimpleWork.h"
#include "engine/work/WorkErrorData.h"

namespace pmx {
namespace test {

const char* ResultName(WorkResult result) {
    switch (result) {
        case WorkResult::Success:
            return "Success";
        case WorkResult::Failure:
            return "Failure";
        case WorkResult::Interrupted:
            return "Interrupted";
        case WorkResult::RetryableError:
            return "RetryableError";
        case WorkResult::FatalError:
            return "FatalError";
    }
    // Reached only by a value outside the enumerators; with no default case, compilers can warn
    // when a new one is not handled.
    return "?";
}

// A failure with message "bad crc" and the retry flag set gives "Failure:bad crc+retry".
std::string Format(const WorkStatus& status) {
    std::string text = ResultName(status.result);
    if (status.data) text += ":" + status.data->ErrorSummary();
    if (status.retry) text += "+retry";
    return text;
}

void EventLog::Add(std::string line) {
    const std::lock_guard<std::mutex> lock(mutex_);
    lines_.push_back(std::move(line));
}

std::vector<std::string> EventLog::Lines() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
}

std::string EventLog::Joined() const {
    std::string joined;
    // Lines locks the mutex and returns a copy. Locking here as well would deadlock, because
    // std::mutex is not recursive.
    for (const std::string& line : Lines()) joined += (joined.empty() ? "" : " ") + line;
    return joined;
}

// The log is kept as a plain pointer, so it must outlive the work.
std::shared_ptr<TaskWork> TaskWork::Create(std::string name, Task task, EventLog* log,
                                           uint64_t retryLimit) {
    return std::make_shared<TaskWork>(std::move(name), std::move(task), log, retryLimit);
}

std::shared_ptr<TaskWork> TaskWork::Returning(std::string name, WorkResult result, EventLog* log) {
    // Copied first because name is moved into Create below, while the task still needs the text
    // for its message.
    const std::string message = name;
    return Create(
        std::move(name),
        [result, message](int) {
            return result == WorkResult::Success ? WorkStatus(result)
                                                 : ErrorStatus(result, message);
        },
        log);
}

TaskWork::TaskWork(std::string name, Task task, EventLog* log, uint64_t retryLimit)
    : LimitedRetrySimpleWork(retryLimit),
      name_(std::move(name)),
      task_(std::move(task)),
      log_(log) {}

void TaskWork::Describe(boost::property_tree::ptree& tree) const { tree.put("name", name_); }

WorkStatus TaskWork::ExecuteTask() {
    // Incremented before the call, so the first run gets 1. The name is logged before the task
    // starts, so a task that throws still leaves its line.
    const int attempt = ++attempts_;
    if (log_) log_->Add(name_);
    return task_(attempt);
}

WorkStatus ErrorStatus(WorkResult result, const std::string& message) {
    return WorkStatus(result, WorkErrorData::Create(message));
}

std::string NameOf(const Work& work) {
    boost::property_tree::ptree tree;
    work.Describe(tree);
    // A work that puts no "name" into the tree yields "?" instead of an exception.
    return tree.get<std::string>("name", "?");
}

void StatusRecorder::OnWorkComplete(const std::shared_ptr<const Work>& /*work*/,
                                    const WorkStatus& status) {
    const std::lock_guard<std::mutex> lock(mutex_);
    statuses_.push_back(status);
    changed_.notify_all();
}

std::vector<WorkStatus> StatusRecorder::Statuses() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return statuses_;
}

std::string StatusRecorder::Joined() const {
    std::string joined;
    for (const WorkStatus& status : Statuses()) {
        joined += (joined.empty() ? "" : " ") + Format(status);
    }
    return joined;
}

bool StatusRecorder::WaitForCount(std::size_t count) const {
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate is checked before waiting, so statuses that arrived earlier count and the call
    // may return at once.
    return changed_.wait_for(lock, kDeadline, [&] { return statuses_.size() >= count; });
}

void FakeWorkManager::StartFunctor(std::function<void()> functor) {
    functors_.push_back(std::move(functor));
}

void FakeWorkManager::StartSimpleWorkRunner(const SimpleWorkRunner& runner) {
    // The runner is copied into a std::function, so it shares one queue with plain functors.
    functors_.push_back(runner);
}

void FakeWorkManager::StartWorkflowRunner(const WorkflowRunner& runner) {
    runners_.push_back(runner);
}

std::string FakeWorkManager::PendingNames() const {
    std::string names;
    for (const WorkflowRunner& runner : runners_) {
        names += (names.empty() ? "" : " ") + NameOf(*runner.GetWork());
    }
    return names;
}

bool FakeWorkManager::Run(const std::string& name) {
    // The search starts at the oldest runner, so of several works with the same name the one
    // queued first is run.
    const auto it = std::find_if(runners_.begin(), runners_.end(), [&](const WorkflowRunner& r) {
        return NameOf(*r.GetWork()) == name;
    });
    if (it == runners_.end()) return false;
    // Copied and erased before the call, because running it may queue further runners, and adding
    // to a deque invalidates its iterators. The runner is also no longer pending while it runs.
    const WorkflowRunner runner = *it;
    runners_.erase(it);
    runner();
    return true;
}

void FakeWorkManager::RunAll() {
    // The queue is checked again after each run, so runners queued by a running one are run too.
    while (!runners_.empty()) {
        const WorkflowRunner runner = runners_.front();
        runners_.pop_front();
        runner();
    }
}

}  // namespace test
}  // namespace pmx
