/*
 * Resets a work on the calling thread before its runner is handed over to start.
 */
#include "engine/work/WorkManager.h"

#include "engine/work/SimpleWork.h"
#include "engine/work/SimpleWorkRunner.h"

namespace pmx {

void WorkManager::StartSimpleWork(const std::shared_ptr<SimpleWork>& work) {
    work->Reset();
    StartSimpleWorkRunner(SimpleWorkRunner(work));
}

}  // namespace pmx
