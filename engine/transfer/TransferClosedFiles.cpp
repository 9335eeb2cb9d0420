/*
 * Decides under one mutex whether a closing file is remembered or left to its caller to delete, so
 * a file closing during the switch ends up either in the returned list or with a true result.
 */
#include "engine/transfer/TransferClosedFiles.h"

#include <algorithm>

#include "platform/UniqueLock.h"

namespace pmx {

bool TransferClosedFiles::Close(const std::string& path) {
    const UniqueLock<Mutex> lock(mutex_);
    if (deleteOnClose_) return true;
    closedFiles_.insert(path);
    return false;
}

std::vector<std::string> TransferClosedFiles::DeleteOnClose() {
    const UniqueLock<Mutex> lock(mutex_);
    deleteOnClose_ = true;
    std::vector<std::string> paths(closedFiles_.begin(), closedFiles_.end());
    closedFiles_.clear();
    // The set is unordered, so the ascending order comes from this sort.
    std::sort(paths.begin(), paths.end());
    return paths;
}

void TransferClosedFiles::KeepOnClose() {
    const UniqueLock<Mutex> lock(mutex_);
    deleteOnClose_ = false;
}

}  // namespace pmx
