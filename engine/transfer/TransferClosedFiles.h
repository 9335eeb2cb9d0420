#pragma once

#include <string>
#include <unordered_set>
#include <vector>

#include "platform/Mutex.h"
#include "platform/ThreadSafety.h"

namespace pmx {

// The package files a transfer's works have closed, so that a cancellation can delete them, and
// whether files closing from now on are to be deleted at once. Shared by every generation of one
// transfer: files closed by an old generation after a suspension are the same files on disk.
//
// Thread-safety: internally synchronised by a leaf mutex (nothing else is taken under it), so it
// may be called from a work's destructor under any work, workflow or transfer lock.
class TransferClosedFiles {
public:
    TransferClosedFiles() = default;
    TransferClosedFiles(const TransferClosedFiles&) = delete;
    TransferClosedFiles& operator=(const TransferClosedFiles&) = delete;

    // Records the closed file; true when it is to be deleted instead (not recorded).
    bool Close(const std::string& path);
    // From now on files are deleted as they close. Returns the files recorded so far, in
    // ascending order, and forgets them.
    std::vector<std::string> DeleteOnClose();
    // Closed files are recorded again (a restored generation writes the files anew).
    void KeepOnClose();

private:
    Mutex mutex_;
    bool deleteOnClose_ PMX_GUARDED_BY(mutex_) = false;
    std::unordered_set<std::string> closedFiles_ PMX_GUARDED_BY(mutex_);
};

}  // namespace pmx
