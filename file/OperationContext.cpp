#include "file/OperationContext.h"

namespace pmx::file {

std::shared_ptr<OperationContext> OperationContext::Create() {
    return std::shared_ptr<OperationContext>(new OperationContext());
}

std::unique_lock<std::recursive_mutex> OperationContext::LockIfAny(
    const std::shared_ptr<OperationContext>& context) {
    if (!context) return {};
    return std::unique_lock<std::recursive_mutex>(context->mutex_);
}

}  // namespace pmx::file
