#include "engine/analytics/LogManager.h"

#include <chrono>
#include <cstdint>
#include <ctime>
#include <limits>
#include <utility>

#include "file/Filesystem.h"
#include "file/InUseException.h"
#include "file/SharedFile.h"
#include "platform/Path.h"

namespace pmx {
namespace {

std::string FormatUtcNow(const char* format) {
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[64];
    const std::size_t length = std::strftime(text, sizeof text, format, &utc);
    return std::string(text, length);
}

// Existing names are tried in turn; beyond this many, something other than a busy second is
// wrong and the entry is given up.
constexpr int kMaxAttempts = 1000;

}  // namespace

LogManager::LogManager(EventType mask, std::string logsFolder, file::Filesystem& filesystem,
                       std::size_t threadCount)
    : EventManager(threadCount, true),
      mask_(mask),
      logsFolder_(std::move(logsFolder)),
      filesystem_(filesystem) {}

LogManager::~LogManager() { StopEvents(); }

void LogManager::Log(EventType type, const std::string& text) {
    if (!(type & mask_)) return;
    std::lock_guard<std::mutex> lock(mutex_);
    if (!logFile_) {
        try {
            CreateLogFile();
        } catch (...) {
            return;
        }
    }
    // One write per line: a line is never split by another, and a failed write does not leave
    // a stamp without its entry for the next line to run on from.
    const std::string line = GetEventTimestamp() + text;
    try {
        if (logFile_->Write(logEnd_, line.data(), line.size()) == line.size()) {
            logEnd_ += line.size();
        }
    } catch (...) {
        // The entry is lost; the next one tries again.
    }
}

void LogManager::CreateLogFile() {
    const std::string root = filesystem_.GetApplicationDataPath(ResourceDomain::User);
    for (int attempt = 0;; ++attempt) {
        const std::string name = Path::Append(logsFolder_, GetTimestampedFilename(attempt));
        try {
            logFile_ = filesystem_.OpenSharedFile(root, name, file::OpenType::CreateNew, false, 0,
                                                  std::numeric_limits<uint64_t>::max());
            logEnd_ = 0;
            return;
        } catch (const file::InUseException&) {
            if (attempt + 1 >= kMaxAttempts) throw;
        }
    }
}

std::string LogManager::GetEventTimestamp() { return FormatUtcNow("[%Y-%m-%d %H:%M:%S] "); }

std::string LogManager::GetTimestampedFilename(int attempt) {
    std::string name = FormatUtcNow("Log.%Y.%m.%d.%H.%M.%S.txt");
    if (attempt > 0) name += "." + std::to_string(attempt);
    return name;
}

}  // namespace pmx
