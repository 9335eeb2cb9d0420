#pragma once

#include <memory>
#include <string>

#include "engine/transfer/TransferEvent.h"

namespace pmx {

// A transfer event that writes one log record: "event" = its name, "params" = the transfer's
// full parameters. The record is written on the tracking thread itself rather than on the log
// pool, so that the order in which a transfer publishes its events is the order of its lines.
class TransferLogEvent : public TransferEvent {
public:
    // Log().
    void Track() const override;
    void LogImpl(const std::shared_ptr<TrackEventWork>& work) const override;

    const std::string& Name() const { return name_; }

protected:
    TransferLogEvent(const TransferLock& lock, const std::shared_ptr<TransferWorkInterface>& iface,
                     std::string name);

    // Creates the log manager's event work (type Event), fills it with LogImpl and runs it here.
    void Log() const;

private:
    const std::string name_;
};

}  // namespace pmx
