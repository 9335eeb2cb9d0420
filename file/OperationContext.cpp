/*
 * Hands out one shared flag per (device, inode) pair. The map holds only weak pointers, so the
 * last holder frees the flag.
 */
#include "file/OperationContext.h"

#include <iterator>

#include "platform/UniqueLock.h"

namespace pmx::file {

std::shared_ptr<OperationContext> OperationContext::Create() {
    return std::shared_ptr<OperationContext>(new OperationContext());
}

std::shared_ptr<OperationContext::SizeClaim> OperationContext::GetSizeClaim(uint64_t device,
                                                                            uint64_t inode) {
    const UniqueLock<Mutex> lock(mutex_);
    // Sweeps the whole map at each lookup, which costs time linear in its entries.
    for (auto entry = claims_.begin(); entry != claims_.end();) {
        entry = entry->second.expired() ? claims_.erase(entry) : std::next(entry);
    }
    std::weak_ptr<SizeClaim>& slot = claims_[{device, inode}];
    // Null for a new slot, and for a claim released since the sweep: holders let go without this
    // mutex.
    std::shared_ptr<SizeClaim> claim = slot.lock();
    if (!claim) {
        claim = std::make_shared<SizeClaim>(false);
        slot = claim;
    }
    return claim;
}

}  // namespace pmx::file
