#pragma once

#include <memory>
#include <string>
#include <utility>

#include <boost/property_tree/ptree.hpp>

#include "engine/analytics/TrackEventWork.h"
#include "engine/transfer/TransferLogEvent.h"

namespace pmx {

// A query of a transfer (may it transfer to a folder, is a folder a subset or superset of the
// package) logged with its answer. Logged only, never reported.
template <class Returned>
class TransferCallEvent : public TransferLogEvent {
public:
    // The base record, then "returned".
    void LogImpl(const std::shared_ptr<TrackEventWork>& work) const override {
        TransferLogEvent::LogImpl(work);
        work->Tree().put("returned", returned);
    }

protected:
    TransferCallEvent(const TransferLock& lock, const std::shared_ptr<TransferWorkInterface>& iface,
                      std::string name, Returned returned)
        : TransferLogEvent(lock, iface, std::move(name)), returned(std::move(returned)) {}

    const Returned returned;
};

}  // namespace pmx
