/*
 * Copies parameters and behavior from the interface at construction; the lock argument is unused
 * beyond proving the lock is held.
 */
#include "engine/transfer/TransferEvent.h"

#include "engine/transfer/TransferWorkInterface.h"

namespace pmx {

TransferEvent::TransferEvent(const TransferLock& /*lock*/,
                             const std::shared_ptr<TransferWorkInterface>& iface)
    : params(iface->ParamsUnsafe()), behavior(iface->Behavior()) {}

TransferEvent::~TransferEvent() = default;

}  // namespace pmx
