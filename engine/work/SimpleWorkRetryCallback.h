#pragma once

#include <memory>

namespace pmx {

class SimpleWork;
class WorkStatus;

// Listener of automatic retries: called on the pool thread that runs the work, each time its
// task asked for a retry and the work's budget allowed it, before the task runs again. Held by
// plain reference: it must outlive the works it is registered with.
class SimpleWorkRetryCallback {
public:
    virtual ~SimpleWorkRetryCallback() = default;
    virtual void OnSimpleWorkRetry(const std::shared_ptr<const SimpleWork>& work,
                                   const WorkStatus& status) = 0;
};

}  // namespace pmx
