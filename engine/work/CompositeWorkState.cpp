/*
 * Derives completion from the given result, whereas the default state is open although it holds
 * FatalError, which would otherwise mean completed.
 */
#include "engine/work/CompositeWorkState.h"

namespace pmx {

CompositeWorkState::CompositeWorkState() : completed(false), status(WorkResult::FatalError) {}

CompositeWorkState::CompositeWorkState(const WorkStatus& status)
    : completed(status.result != WorkResult::Interrupted &&
                status.result != WorkResult::RetryableError),
      status(status) {}

}  // namespace pmx
