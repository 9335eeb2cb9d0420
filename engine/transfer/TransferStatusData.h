#pragma once

#include <string>

#include "engine/model/TransferError.h"
#include "engine/work/WorkStatusData.h"

namespace pmx {

// A work-status payload that names why a transfer failed. A payload whose ToTransferError is
// None names no error; the transfer treats such a failure as an internal inconsistency.
// Immutable, so safe to share between threads like every payload.
class TransferStatusData : public virtual WorkStatusData {
public:
    virtual TransferError ToTransferError() const = 0;
    // For people, one phrase: what failed (the URL, host or file) and why.
    virtual std::string Explain() const = 0;
};

}  // namespace pmx
