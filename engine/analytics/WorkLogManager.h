#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "engine/analytics/LogManager.h"
#include "engine/work/SimpleWorkRetryCallbackRoute.h"
#include "engine/work/WorkCompleteCallbackRoute.h"

namespace pmx {

class SimpleWork;
class Work;
class WorkStatus;

// A log manager that hands out loggers for works: completion and retry callbacks, one of each
// for ordinary works and one of each for major (file- and package-level) works, whose entries
// carry the Major bit. A logger runs on whatever thread finishes or retries the work and only
// decides whether the entry passes the mask and queues it: description, formatting and writing
// happen on the log pool.
//
// Thread-safety as LogManager. The loggers are held by works by plain reference: the manager
// must outlive every work that uses them.
class WorkLogManager : public LogManager {
public:
    // The completion logger for ordinary (false) or major (true) works.
    virtual WorkCompleteCallback& CompletionLogger(bool major);
    // The retry logger for ordinary (false) or major (true) works.
    virtual SimpleWorkRetryCallback& RetryLogger(bool major);

protected:
    WorkLogManager(EventType mask, std::string logsFolder, file::Filesystem& filesystem,
                   std::size_t threadCount);

private:
    void CompletionLoggerImpl(bool major, const std::shared_ptr<const Work>& work,
                              const WorkStatus& status);
    void RetryLoggerImpl(bool major, const std::shared_ptr<const SimpleWork>& work,
                         const WorkStatus& status);
    void LoggerImpl(const std::string& name, EventType type, bool major,
                    const std::shared_ptr<const Work>& work, const WorkStatus& status);

    WorkCompleteCallbackRoute completionLogger_;
    WorkCompleteCallbackRoute majorCompletionLogger_;
    SimpleWorkRetryCallbackRoute retryLogger_;
    SimpleWorkRetryCallbackRoute majorRetryLogger_;
};

}  // namespace pmx
