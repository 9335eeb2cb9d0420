#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "engine/analytics/WorkLogManager.h"

namespace pmx {

// The engine's log manager: entries are written as one-line JSON by a pool of 2 threads. The
// engine builds one and shares it with every transfer. Thread-safety and lifetime as
// WorkLogManager.
class JsonWorkLogManager : public WorkLogManager {
public:
    static constexpr std::size_t kThreads = 2;

    // `mask` is TransferConfig logMask, `logsFolder` its logsFolder.
    JsonWorkLogManager(EventType mask, std::string logsFolder, file::Filesystem& filesystem);
    ~JsonWorkLogManager() override;

    // A JsonLogEventWork that writes to this manager, with an empty tree.
    std::shared_ptr<pmx::TrackEventWork> CreateEventWork(EventType type) override;
};

}  // namespace pmx
