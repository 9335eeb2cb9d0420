#pragma once

#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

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
    std::mutex mutex_;
    // Protected by mutex_.
    bool deleteOnClose_ = false;
    std::unordered_set<std::string> closedFiles_;
};

}  // namespace pmx
