#pragma once

#include <functional>
#include <memory>

#include "engine/work/WorkCompleteCallback.h"

namespace pmx {

// A WorkCompleteCallback that forwards to a function object. The function must be safe to call
// from any pool thread.
class WorkCompleteCallbackRoute : public WorkCompleteCallback {
public:
    using Function = std::function<void(const std::shared_ptr<const Work>&, const WorkStatus&)>;

    explicit WorkCompleteCallbackRoute(Function function);

    void OnWorkComplete(const std::shared_ptr<const Work>& work, const WorkStatus& status) override;

private:
    const Function function_;
};

}  // namespace pmx
