#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "engine/analytics/EventManager.h"

namespace pmx {

namespace file {
class Filesystem;
class SharedFile;
}  // namespace file

// Writes the engine's diagnostic log: one file per manager (so per run) in the logs folder under
// the user's application-data folder, one line per entry, "[" UTC date and time "] " followed by
// the entry's one-line JSON text. Entries whose type shares no bit with the mask are dropped.
// The file is created at the first entry that passes the mask; a log that cannot be created or
// written loses its entries silently and is tried again at the next entry. Logging never fails
// its caller.
//
// Thread-safety: every operation may be called from any thread; the mutex makes each line
// atomic in the file. Lifetime: the file system is held by reference and must outlive the
// manager. Stopping (at destruction) writes every entry already queued.
class LogManager : public EventManager {
public:
    ~LogManager() override;

    // Appends one line for `text` (which must be one line ending in a line feed) if `type`
    // passes the mask.
    void Log(EventType type, const std::string& text);

    // Writes every entry already queued and ends the pool, as the destructor would; entries
    // logged afterwards are dropped. Queued entries may hold the last reference to a work, so
    // an owner stops the log before whatever releasing a work reaches goes away. Not from a
    // pool thread.
    void Stop() { StopEvents(); }

    EventType Mask() const { return mask_; }
    const std::string& LogsFolder() const { return logsFolder_; }

    // "[%Y-%m-%d %H:%M:%S] " of the current UTC time, trailing space included.
    static std::string GetEventTimestamp();
    // "Log.%Y.%m.%d.%H.%M.%S.txt" of the current UTC time, followed by "." and `attempt` when
    // it is above 0.
    static std::string GetTimestampedFilename(int attempt);

protected:
    // `logsFolder` is relative to the user's application-data folder.
    LogManager(EventType mask, std::string logsFolder, file::Filesystem& filesystem,
               std::size_t threadCount);

    // Creates the next free timestamped file of the logs folder. Call with mutex_ held. Throws
    // the file layer's exceptions.
    void CreateLogFile();

private:
    std::mutex mutex_;
    // Constant after construction.
    const EventType mask_;
    const std::string logsFolder_;
    file::Filesystem& filesystem_;
    // Protected by mutex_; empty until the first entry is written.
    std::shared_ptr<file::SharedFile> logFile_;
    // Protected by mutex_: where the next line goes, just past the last complete one.
    uint64_t logEnd_ = 0;
};

}  // namespace pmx
