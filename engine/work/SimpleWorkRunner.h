#pragma once

#include <memory>

namespace pmx {

class SimpleWork;

// The job that runs one simple work outside a workflow: Execute, then CompleteCallbacks with the
// result. Holds the work strongly until the job has run. Copyable.
class SimpleWorkRunner {
public:
    explicit SimpleWorkRunner(std::shared_ptr<SimpleWork> work);

    // Swallows every exception: a listener's failure must not take down a pool thread.
    void operator()() const;

    const std::shared_ptr<SimpleWork>& GetWork() const { return work_; }

private:
    std::shared_ptr<SimpleWork> work_;
};

}  // namespace pmx
