#pragma once

#include <functional>
#include <memory>

#include "engine/work/SimpleWorkRetryCallback.h"

namespace pmx {

// A SimpleWorkRetryCallback that forwards to a function object. The function must be safe to call
// from any pool thread.
class SimpleWorkRetryCallbackRoute : public SimpleWorkRetryCallback {
public:
    using Function =
        std::function<void(const std::shared_ptr<const SimpleWork>&, const WorkStatus&)>;

    explicit SimpleWorkRetryCallbackRoute(Function function);

    void OnSimpleWorkRetry(const std::shared_ptr<const SimpleWork>& work,
                           const WorkStatus& status) override;

private:
    const Function function_;
};

}  // namespace pmx
