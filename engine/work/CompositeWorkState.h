#pragma once

#include "engine/work/WorkStatus.h"

namespace pmx {

// Where a composite work stands: whether it has completed, and with what status. A plain value.
struct CompositeWorkState {
    // Not completed, (FatalError, no data).
    CompositeWorkState();
    // Completed unless the result is Interrupted or RetryableError.
    explicit CompositeWorkState(const WorkStatus& status);

    bool completed;
    WorkStatus status;
};

}  // namespace pmx
