#include "engine/transfer/TransferLogEvent.h"

#include <utility>

#include <boost/property_tree/ptree.hpp>

#include "engine/analytics/TrackEventWork.h"
#include "engine/analytics/WorkLogManager.h"

namespace pmx {

TransferLogEvent::TransferLogEvent(const TransferLock& lock,
                                   const std::shared_ptr<TransferWorkInterface>& iface,
                                   std::string name)
    : TransferEvent(lock, iface), name_(std::move(name)) {}

void TransferLogEvent::Track() const { Log(); }

void TransferLogEvent::LogImpl(const std::shared_ptr<TrackEventWork>& work) const {
    boost::property_tree::ptree& tree = work->Tree();
    tree.put("event", name_);
    params.Describe(tree.put_child("params", boost::property_tree::ptree()));
}

void TransferLogEvent::Log() const {
    const std::shared_ptr<TrackEventWork> work =
        behavior.logManager.CreateEventWork(EventType::Event);
    LogImpl(work);
    // The log pool's threads would write a transfer's entries in any order; the event sequence
    // of the transfer already runs its events one at a time, in order.
    work->Reset();
    work->Execute();
}

}  // namespace pmx
