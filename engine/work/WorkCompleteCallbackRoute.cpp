/*
 * Hands each report to the stored function on the reporting thread; an empty function makes the
 * call throw std::bad_function_call.
 */
#include "engine/work/WorkCompleteCallbackRoute.h"

#include <utility>

namespace pmx {

WorkCompleteCallbackRoute::WorkCompleteCallbackRoute(Function function)
    : function_(std::move(function)) {}

void WorkCompleteCallbackRoute::OnWorkComplete(const std::shared_ptr<const Work>& work,
                                               const WorkStatus& status) {
    function_(work, status);
}

}  // namespace pmx
