#pragma once

#include "platform/Mutex.h"
#include "platform/ThreadSafety.h"
#include "platform/UniqueLock.h"

namespace pmx {

class StandardTransfer;

// What a transfer shares with its work interfaces: its recursive mutex, and a pointer to it that
// the transfer clears, under that mutex, when it is destroyed. A report that outlives the
// transfer (an old workflow, a background job) finds the pointer empty and touches nothing.
struct StandardTransferLink {
    RecursiveMutex mutex;
    // Null once the transfer is gone.
    StandardTransfer* transfer PMX_GUARDED_BY(mutex) = nullptr;
};

}  // namespace pmx

namespace pmx {

// A movable lock on a transfer's mutex. Operations and handlers receive the caller's lock and
// may release it (to publish an event) before they return.
using TransferLock = UniqueLock<RecursiveMutex>;

}  // namespace pmx
