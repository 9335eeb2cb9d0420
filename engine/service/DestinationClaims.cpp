#include "engine/service/DestinationClaims.h"

#include <cstdint>
#include <cstdio>
#include <iterator>
#include <memory>
#include <utility>

#include "file/Filesystem.h"
#include "file/posix/FileLock.h"
#include "platform/Path.h"
#include "platform/UniqueLock.h"

namespace pmx {

namespace {

// FNV-1a: the same name for the same folder in every process and every build.
std::string NameOf(const std::string& text) {
    uint64_t hash = 14695981039346656037ull;
    for (const unsigned char c : text) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    char name[17];
    std::snprintf(name, sizeof name, "%016llx", static_cast<unsigned long long>(hash));
    return name;
}

}  // namespace

// Holds the folder in this process from its creation, and in every other one once Lock
// succeeded; the lock file is closed, and so unlocked, when the claim goes.
class DestinationClaims::Claim {
public:
    bool Lock(const std::string& lockPath) {
        lock_ = std::make_unique<file::posix::FileLock>(lockPath);
        return lock_->TryLock();
    }

private:
    std::unique_ptr<file::posix::FileLock> lock_;
};

DestinationClaims::DestinationClaims(std::string lockFolder, file::Filesystem& filesystem)
    : lockFolder_(std::move(lockFolder)), filesystem_(filesystem) {}

DestinationClaims::~DestinationClaims() = default;

std::string DestinationClaims::Normalize(const std::string& destPath) {
    return Path::Resolved(destPath);
}

std::string DestinationClaims::LockPath(const std::string& normalized) const {
    return Path::Join(lockFolder_, NameOf(normalized) + ".lock");
}

std::shared_ptr<const DestinationClaims::Claim> DestinationClaims::Take(
    const std::string& destPath) {
    const std::string folder = Normalize(destPath);
    const auto claim = std::make_shared<Claim>();
    {
        const UniqueLock<Mutex> lock(mutex_);
        for (auto entry = claims_.begin(); entry != claims_.end();) {
            entry = entry->second.expired() ? claims_.erase(entry) : std::next(entry);
        }
        if (claims_.count(folder)) return nullptr;
        claims_[folder] = claim;
    }
    // The files are opened without the mutex. Meanwhile the claim stands in the table, so a
    // second one of this process is refused, as it would be afterwards.
    filesystem_.Establish(lockFolder_);
    return claim->Lock(LockPath(folder)) ? claim : nullptr;
}

}  // namespace pmx
