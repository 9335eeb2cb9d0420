#pragma once

#include <memory>
#include <string>

#include "engine/analytics/EventType.h"
#include "engine/model/TransferState.h"
#include "engine/transfer/TransferLogEvent.h"

namespace pmx {

class NodeListManifest;
class OutputManifest;
class TransferAnalyticsRequest;
class TransferStatusImpl;

// A transfer event that is also reported as analytics: logged, then Report(). Carries the
// transfer's node list as it was when the event was built (may be empty), so that reports can
// add each node's request statistics since its previous report.
class TransferAnalyticsEvent : public TransferLogEvent {
public:
    // Log(), then Report().
    void Track() const override;
    virtual void Report() const = 0;
    // Sends one analytics work of `type` whose tree is what `request` writes.
    void ReportImpl(EventType type, const OutputManifest& request) const;
    // Appends one node-metrics element per node to the work's tree (nothing without nodes).
    // Advances each node's reported marks, so every request is reported once.
    void ReportNodeStats(const std::shared_ptr<TrackEventWork>& work) const;

protected:
    TransferAnalyticsEvent(const TransferLock& lock,
                           const std::shared_ptr<TransferWorkInterface>& iface, std::string name);

    // Appends an element with an empty name to the work's tree and lets `request` write it.
    static void AppendElement(TrackEventWork& work, const OutputManifest& request);
    // A transfer record of `state` with the bytes and active time since the record's previous
    // report; moves the record's report marks to now. Call with the transfer's lock held.
    TransferAnalyticsRequest StateSinceReport(TransferState state,
                                              TransferStatusImpl& record) const;
    // An Event work holding `first` (when given) followed by the node elements, tracked unless
    // it would be empty.
    void ReportWithNodeStats(const OutputManifest* first) const;

    const std::shared_ptr<const NodeListManifest> nodes;
};

}  // namespace pmx
