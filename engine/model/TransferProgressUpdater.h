#pragma once

#include <cstdint>

namespace pmx {

// How works count a transfer's bytes while they run. Implementations are safe to call from any
// thread without the transfer's lock.
class TransferProgressUpdater {
public:
    virtual ~TransferProgressUpdater() = default;

    // Bytes counted as done: downloaded, or found valid on disk.
    virtual void AddProgress(const uint64_t& bytes) = 0;
    virtual void RemoveProgress(const uint64_t& bytes) = 0;
    virtual void AddVerified(const uint64_t& bytes) = 0;
    virtual void RemoveVerified(const uint64_t& bytes) = 0;
    // Bytes downloaded and accepted; an attempt that is thrown away takes its bytes back.
    virtual void AddTransferred(const uint64_t& bytes) = 0;
    virtual void RemoveTransferred(const uint64_t& bytes) = 0;
    // Bytes of chunks found valid on disk before any download, so not fetched: already in place.
    virtual void AddInPlace(const uint64_t& bytes) = 0;
    virtual void RemoveInPlace(const uint64_t& bytes) = 0;

protected:
    TransferProgressUpdater() = default;
    TransferProgressUpdater(const TransferProgressUpdater&) = default;
    TransferProgressUpdater& operator=(const TransferProgressUpdater&) = default;
};

}  // namespace pmx
