#include "engine/works/ReleaseHistory.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <utility>

#include "engine/trust/Sha256.h"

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
    std::lock_guard<std::mutex> lock(HistoryMutex());
    const std::string path = RecordPath(partnerId, packageId);
    if (ReadNumber(path) >= releaseNumber) return;
    const std::string temporary = path + ".tmp";
    std::error_code error;
    std::filesystem::create_directories(folder_, error);
    {
        std::ofstream out(temporary, std::ios::trunc);
        out << releaseNumber << '\n';
        out.flush();
        if (!out) {
            throw std::runtime_error("cannot write the release record '" + temporary +
                                     "': " + std::strerror(errno));
        }
    }
    std::filesystem::rename(temporary, path, error);
    if (error) {
        std::filesystem::remove(temporary, error);
        throw std::runtime_error("cannot replace the release record '" + path +
                                 "': " + error.message());
    }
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
