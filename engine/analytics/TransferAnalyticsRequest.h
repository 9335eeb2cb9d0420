#pragma once

#include <cstdint>
#include <string>

#include "engine/manifest/OutputManifest.h"
#include "engine/model/TransferParams.h"
#include "engine/model/TransferState.h"

namespace pmx {

// The transfer-state record sent to the transfer endpoint: who, what, in which state, how many
// bytes and how long since the previous record. An immutable value.
class TransferAnalyticsRequest : public OutputManifest {
public:
    TransferAnalyticsRequest(const TransferParams& params, TransferState state,
                             uint64_t transferBytes, uint64_t durationMs);

    // "pid", "pkgid", "vid", "tid", "pmxv", "osv", "status", "transferBytes", "duration" (in
    // seconds), in that order.
    void Write(boost::property_tree::ptree& tree) const override;

    // "suspended", "completed", "canceled", or "active" for every other state.
    static std::string StatusName(TransferState state);

    TransferState State() const { return state_; }
    uint64_t TransferBytes() const { return transferBytes_; }
    uint64_t DurationMs() const { return durationMs_; }

private:
    const TransferParams params_;
    const TransferState state_;
    const uint64_t transferBytes_;
    const uint64_t durationMs_;
};

}  // namespace pmx
