/*
 * Builds a status from an id and state, or from an error alone with the state left Unknown.
 */
#include "engine/model/TransferStatus.h"

namespace pmx {

TransferStatus::TransferStatus(const std::string& transferId, TransferState state)
    : transferId(transferId), state(state) {}

TransferStatus::TransferStatus(TransferError error) : error(error) {}

}  // namespace pmx
