/*
 * Passes each retry report to a stored function; an empty one throws std::bad_function_call, which
 * SimpleWork::Execute turns into a FatalError.
 */
#include "engine/work/SimpleWorkRetryCallbackRoute.h"

#include <utility>

namespace pmx {

SimpleWorkRetryCallbackRoute::SimpleWorkRetryCallbackRoute(Function function)
    : function_(std::move(function)) {}

void SimpleWorkRetryCallbackRoute::OnSimpleWorkRetry(const std::shared_ptr<const SimpleWork>& work,
                                                     const WorkStatus& status) {
    function_(work, status);
}

}  // namespace pmx
