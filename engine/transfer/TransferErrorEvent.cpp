/*
 * Captures an error and the progress up to it while the event is built, so that logging and
 * reporting later work from the stored requests and text and not from the record.
 */
#include "engine/transfer/TransferErrorEvent.h"

#include <utility>

#include <boost/property_tree/ptree.hpp>

#include "engine/analytics/TrackEventWork.h"
#include "engine/model/TransferStatusImpl.h"
#include "engine/transfer/TransferStatusData.h"

namespace pmx {

// The base is constructed first, so params is already filled when errorRequest uses it. A null
// error gives an empty summary.
TransferErrorEvent::TransferErrorEvent(const TransferLock& lock,
                                       const std::shared_ptr<TransferWorkInterface>& iface,
                                       std::string name, const std::string& counter,
                                       TransferStatusImpl& record,
                                       const std::shared_ptr<const TransferStatusData>& error)
    : TransferAnalyticsEvent(lock, iface, std::move(name)),
      errorRequest(params, counter, error ? error->ErrorSummary() : std::string()),
      stateRequest(StateSinceReport(record.Status().state, record)),
      errorMessage_(record.Status().errorMessage) {}

void TransferErrorEvent::LogImpl(const std::shared_ptr<TrackEventWork>& work) const {
    TransferAnalyticsEvent::LogImpl(work);
    if (!errorMessage_.empty()) work->Tree().put("errorMessage", errorMessage_);
}

void TransferErrorEvent::Report() const {
    // Either value is enough: 0 bytes after 1500 ms is still reported, while 0 bytes and 0 ms
    // skips the transfer report but not the counter below.
    if (stateRequest.TransferBytes() != 0 || stateRequest.DurationMs() != 0) {
        ReportImpl(EventType::TransferReport, stateRequest);
    }
    ReportWithNodeStats(&errorRequest);
}

}  // namespace pmx
