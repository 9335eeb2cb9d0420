#pragma once

#include <cstdint>

namespace pmx {

// The kind of an event, as a 32-bit set of bits. Events are combined with | and a mask is
// tested with &, which answers whether the two share a bit. Masks come from configuration as
// signed numbers (-9: every bit but Complete), hence FromMask.
enum class EventType : uint32_t {
    // A transfer or service event: logged, and sent to the event endpoint as analytics.
    Event = 1,
    // A work completed with a retryable or fatal result (log only).
    Error = 2,
    // A simple work is being retried (log only).
    Retry = 4,
    // A work completed with any other result (log only).
    Complete = 8,
    // Added to Error, Retry and Complete by the loggers of file- and package-level works.
    Major = 16,
    // A transfer-state record, sent to the transfer endpoint.
    TransferReport = 32,
};

constexpr EventType operator|(EventType a, EventType b) {
    return static_cast<EventType>(static_cast<uint32_t>(a) | static_cast<uint32_t>(b));
}

// True when the two share a bit.
constexpr bool operator&(EventType a, EventType b) {
    return (static_cast<uint32_t>(a) & static_cast<uint32_t>(b)) != 0;
}

// A configured mask (its two's-complement bits) as an event-type set.
constexpr EventType EventTypeFromMask(int32_t mask) {
    return static_cast<EventType>(static_cast<uint32_t>(mask));
}

}  // namespace pmx
