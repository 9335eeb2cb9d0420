/*
 * Forwards to a TransferMonitorImpl, which keeps the threading out of the public class. It is
 * fully built before Start launches its thread, and Stop joins that thread before it is destroyed.
 */
#include "engine/service/TransferMonitor.h"

#include "engine/service/TransferMonitorImpl.h"

namespace pmx {

TransferMonitor::TransferMonitor(const TransferContract& contract, uint64_t intervalMs)
    : impl_(std::make_unique<TransferMonitorImpl>(contract, intervalMs)) {
    impl_->Start();
}

TransferMonitor::~TransferMonitor() { impl_->Stop(); }

void TransferMonitor::Subscribe(const std::string& transferId, TransferMonitorCallback& callback) {
    impl_->Subscribe(transferId, callback);
}

void TransferMonitor::Unsubscribe(const std::string& transferId) { impl_->Unsubscribe(transferId); }

}  // namespace pmx
