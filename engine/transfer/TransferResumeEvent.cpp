/*
 * Supplies the name and counter for a resume; tracking and reporting are inherited.
 */
#include "engine/transfer/TransferResumeEvent.h"

namespace pmx {

TransferResumeEvent::TransferResumeEvent(const TransferLock& lock,
                                         const std::shared_ptr<TransferWorkInterface>& iface)
    : SimpleTransferEvent(lock, iface, "Resume", "numResumes") {}

}  // namespace pmx
