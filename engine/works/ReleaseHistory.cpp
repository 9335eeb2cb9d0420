#include "engine/works/ReleaseHistory.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

#include "engine/trust/Sha256.h"
#include "file/posix/FileLock.h"
#include "file/posix/ScopedDescriptor.h"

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

// On the device before the rename, or a crash could leave a renamed empty record.
void WriteDurably(const std::string& path, const std::string& text) {
    const auto fail = [&path] {
        throw std::runtime_error("cannot write the release record '" + path +
                                 "': " + std::strerror(errno));
    };
    file::posix::ScopedDescriptor out =
        file::posix::ScopedDescriptor::Open(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, 0644);
    if (!out) fail();
    if (::write(out.Get(), text.data(), text.size()) != static_cast<ssize_t>(text.size()) ||
        ::fsync(out.Get()) != 0 || !out.Close()) {
        fail();
    }
}

// The rename survives a crash only once the folder is on the device too.
void SyncFolder(const std::string& folder) {
    const file::posix::ScopedDescriptor descriptor =
        file::posix::ScopedDescriptor::OpenRoot(folder);
    if (descriptor) ::fsync(descriptor.Get());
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
    const std::string temporary = path + ".tmp";
    WriteDurably(temporary, std::to_string(releaseNumber) + "\n");
    std::filesystem::rename(temporary, path, error);
    if (error) {
        std::filesystem::remove(temporary, error);
        throw std::runtime_error("cannot replace the release record '" + path +
                                 "': " + error.message());
    }
    SyncFolder(folder_);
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
