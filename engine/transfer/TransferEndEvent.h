#pragma once

#include <memory>
#include <string>

#include "engine/transfer/TransferStateEvent.h"

namespace pmx {

// The end of a generation (cancel, suspend, completion): reports the bytes and time since the
// previous report of its status record, then the counter with every node's statistics.
class TransferEndEvent : public TransferStateEvent {
public:
    // ReportImpl(TransferReport, stateRequest); then one Event work: the counter followed by the
    // node elements.
    void Report() const override;

protected:
    TransferEndEvent(const TransferLock& lock, const std::shared_ptr<TransferWorkInterface>& iface,
                     std::string name, const std::string& counter, TransferState state,
                     TransferStatusImpl& record);
};

}  // namespace pmx
