#pragma once

#include <cstdint>
#include <string>

namespace pmx {

// The highest release number accepted so far for each partner and package, one small file per
// pair in `folder`, so that an older signed release served later is refused as a rollback.
// Numbers only grow; each is replaced atomically (a temporary file, synced, renamed over it).
// Safe from any thread and any process: updates are serialised by a lock file in `folder`.
class ReleaseHistory {
public:
    explicit ReleaseHistory(std::string folder);

    // 0 when nothing was accepted yet (or the record cannot be read).
    uint64_t HighestAccepted(const std::string& partnerId, const std::string& packageId) const;
    // Raises the record to `releaseNumber`; a lower number leaves it as it is. Throws
    // std::runtime_error naming the file when it cannot be written.
    void Accept(const std::string& partnerId, const std::string& packageId,
                uint64_t releaseNumber) const;

private:
    std::string RecordPath(const std::string& partnerId, const std::string& packageId) const;

    const std::string folder_;
};

}  // namespace pmx
