#pragma once

#include <string>

#include "platform/WorkDescriptor.h"

namespace pmx {

// Polymorphic payload of a WorkStatus. Payloads are immutable once built and shared between
// threads through shared pointers to const. Derive *virtually* so that one payload can combine
// several of them (an error message and a transfer error, say).
class WorkStatusData : public WorkDescriptor {
public:
    // A one-line summary for logs and analytics; empty unless the payload describes an error.
    virtual std::string ErrorSummary() const;
};

}  // namespace pmx
