/*
 * Turns the completion and retry callbacks of works into queued log entries. Each of the four
 * routes fixes the major flag and forwards to an Impl method, which picks the entry's name and
 * type; LoggerImpl then applies the mask and starts a SetUpLogWork on the pool.
 */
#include "engine/analytics/WorkLogManager.h"

#include <utility>

#include "engine/analytics/SetUpLogWork.h"
#include "engine/work/SimpleWork.h"
#include "engine/work/WorkStatus.h"

namespace pmx {

// The routes capture this, so they are valid only as long as the manager stays alive at the same
// address.
WorkLogManager::WorkLogManager(EventType mask, std::string logsFolder, file::Filesystem& filesystem,
                               std::size_t threadCount)
    : LogManager(mask, std::move(logsFolder), filesystem, threadCount),
      completionLogger_([this](const std::shared_ptr<const Work>& work, const WorkStatus& status) {
          CompletionLoggerImpl(false, work, status);
      }),
      majorCompletionLogger_(
          [this](const std::shared_ptr<const Work>& work, const WorkStatus& status) {
              CompletionLoggerImpl(true, work, status);
          }),
      retryLogger_([this](const std::shared_ptr<const SimpleWork>& work, const WorkStatus& status) {
          RetryLoggerImpl(false, work, status);
      }),
      majorRetryLogger_([this](const std::shared_ptr<const SimpleWork>& work,
                               const WorkStatus& status) { RetryLoggerImpl(true, work, status); }) {
}

WorkCompleteCallback& WorkLogManager::CompletionLogger(bool major) {
    return major ? majorCompletionLogger_ : completionLogger_;
}

SimpleWorkRetryCallback& WorkLogManager::RetryLogger(bool major) {
    return major ? majorRetryLogger_ : retryLogger_;
}

void WorkLogManager::CompletionLoggerImpl(bool major, const std::shared_ptr<const Work>& work,
                                          const WorkStatus& status) {
    // Only these two results count as failures; any other result is logged as Complete.
    const bool failed =
        status.result == WorkResult::RetryableError || status.result == WorkResult::FatalError;
    LoggerImpl("OnWorkComplete", failed ? EventType::Error : EventType::Complete, major, work,
               status);
}

void WorkLogManager::RetryLoggerImpl(bool major, const std::shared_ptr<const SimpleWork>& work,
                                     const WorkStatus& status) {
    LoggerImpl("OnSimpleWorkRetry", EventType::Retry, major, work, status);
}

void WorkLogManager::LoggerImpl(const std::string& name, EventType type, bool major,
                                const std::shared_ptr<const Work>& work, const WorkStatus& status) {
    // One shared bit is enough to pass the mask. With a mask of Major alone, a major retry is
    // logged and an ordinary one is dropped; with Retry alone, both are logged.
    const EventType fullType = major ? type | EventType::Major : type;
    if (!(fullType & Mask())) return;
    try {
        // The entry runs later on another thread, so it holds a shared pointer to the work and its
        // own copy of the status.
        StartWork(SetUpLogWork::Create(*this, work, status, name, fullType));
    } catch (...) {
        // Out of memory: the entry is lost, the work it describes is not disturbed.
    }
}

}  // namespace pmx
