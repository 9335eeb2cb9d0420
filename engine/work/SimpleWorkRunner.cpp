/*
 * Executes a work on the calling thread and passes the final status straight to its completion
 * callbacks.
 */
#include "engine/work/SimpleWorkRunner.h"

#include <utility>

#include "engine/work/SimpleWork.h"

namespace pmx {

SimpleWorkRunner::SimpleWorkRunner(std::shared_ptr<SimpleWork> work) : work_(std::move(work)) {}

void SimpleWorkRunner::operator()() const {
    try {
        work_->CompleteCallbacks(work_->Execute());
    } catch (...) {
    }
}

}  // namespace pmx
