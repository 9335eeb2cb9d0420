/*
 * Logs a transfer event, then reports it as analytics from data captured when the event was built.
 * A report takes one of two shapes: ReportImpl lets one request write the whole tree, while
 * ReportWithNodeStats collects a list of elements, an optional record first and the nodes after
 * it. Taking figures moves the report marks, so they must be taken once per report.
 */
#include "engine/transfer/TransferAnalyticsEvent.h"

#include <utility>

#include <boost/property_tree/ptree.hpp>

#include "engine/analytics/AnalyticsManager.h"
#include "engine/analytics/OptimizerAnalyticsRequest.h"
#include "engine/analytics/TrackEventWork.h"
#include "engine/analytics/TransferAnalyticsRequest.h"
#include "engine/manifest/NodeListManifest.h"
#include "engine/model/TransferStatusImpl.h"
#include "engine/statistics/NodeStatistics.h"
#include "engine/transfer/TransferWorkInterface.h"

namespace pmx {

TransferAnalyticsEvent::TransferAnalyticsEvent(const TransferLock& lock,
                                               const std::shared_ptr<TransferWorkInterface>& iface,
                                               std::string name)
    : TransferLogEvent(lock, iface, std::move(name)), nodes(iface->Nodes()) {}

void TransferAnalyticsEvent::Track() const {
    Log();
    Report();
}

void TransferAnalyticsEvent::ReportImpl(EventType type, const OutputManifest& request) const {
    const std::shared_ptr<TrackEventWork> work = behavior.analyticsManager.CreateEventWork(type);
    request.Write(work->Tree());
    behavior.analyticsManager.TrackEventWork(work);
}

void TransferAnalyticsEvent::ReportNodeStats(const std::shared_ptr<TrackEventWork>& work) const {
    // Null when the event was built before the node list was known.
    if (!nodes) return;
    for (const std::shared_ptr<NodeManifest>& node : nodes->Nodes()) {
        const std::shared_ptr<NodeStatistics> stats = node->Stats();
        if (!stats) continue;
        AppendElement(
            *work, OptimizerAnalyticsRequest(params, node->Host(), stats->GetIncrementalMetrics()));
    }
}

void TransferAnalyticsEvent::AppendElement(TrackEventWork& work, const OutputManifest& request) {
    // Boost's property tree represents array items as children with empty keys; push_back yields
    // an iterator whose `second` is the new child.
    boost::property_tree::ptree& element =
        work.Tree().push_back(std::make_pair(std::string(), boost::property_tree::ptree()))->second;
    request.Write(element);
}

TransferAnalyticsRequest TransferAnalyticsEvent::StateSinceReport(
    TransferState state, TransferStatusImpl& record) const {
    // Both calls consume what they return: with 500 bytes at one report and 800 in total at the
    // next, the second record carries 300.
    const uint64_t transferBytes = record.TakeTransferredSinceReport();
    const uint64_t durationMs = record.TakeActiveMsSinceReport();
    return TransferAnalyticsRequest(params, state, transferBytes, durationMs);
}

void TransferAnalyticsEvent::ReportWithNodeStats(const OutputManifest* first) const {
    const std::shared_ptr<TrackEventWork> work =
        behavior.analyticsManager.CreateEventWork(EventType::Event);
    if (first) AppendElement(*work, *first);
    ReportNodeStats(work);
    // Without `first` and with no node statistics nothing was appended, so the work is dropped
    // untracked.
    if (work->Tree().empty()) return;
    behavior.analyticsManager.TrackEventWork(work);
}

}  // namespace pmx
