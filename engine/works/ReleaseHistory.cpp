#include "engine/works/ReleaseHistory.h"

#include <filesystem>
#include <fstream>
#include <mutex>
#include <utility>

#include "engine/trust/Sha256.h"
#include "engine/works/DurableFile.h"
#include "file/posix/FileLock.h"

namespace pmx {
namespace {

std::mutex& HistoryMutex() {
    static std::mutex mutex;
    return mutex;
}

uint64_t ReadNumber(const std::string& path) {
    std::ifstream in(path);
    uint64_t number = 0;
    if (in >> number) return number;
    return 0;
}

}  // namespace

ReleaseHistory::ReleaseHistory(std::string folder) : folder_(std::move(folder)) {}

uint64_t ReleaseHistory::HighestAccepted(const std::string& partnerId,
                                         const std::string& packageId) const {
    std::lock_guard<std::mutex> lock(HistoryMutex());
    return ReadNumber(RecordPath(partnerId, packageId));
}

void ReleaseHistory::Accept(const std::string& partnerId, const std::string& packageId,
                            uint64_t releaseNumber) const {
    // Other processes accept releases too: the record is read and replaced under one lock
    // across them, or two of them could lower it.
    std::lock_guard<std::mutex> lock(HistoryMutex());
    std::error_code error;
    std::filesystem::create_directories(folder_, error);
    file::posix::FileLock folderLock((std::filesystem::path(folder_) / ".lock").string());
    folderLock.Lock();
    const std::string path = RecordPath(partnerId, packageId);
    if (ReadNumber(path) >= releaseNumber) return;
    DurableFile::Replace(path, std::to_string(releaseNumber) + "\n", "release record");
}

std::string ReleaseHistory::RecordPath(const std::string& partnerId,
                                       const std::string& packageId) const {
    // Ids may hold any character; their digest is always a safe file name.
    Sha256 digest;
    const std::string key = partnerId + '\n' + packageId;
    digest.Update(key.data(), key.size());
    return (std::filesystem::path(folder_) / (digest.Finish() + ".release-number")).string();
}

}  // namespace pmx
