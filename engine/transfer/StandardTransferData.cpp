/*
 * Builds the state of one transfer generation: private copies of params and behavior, a new status
 * record and a new HTTP session.
 */
#include "engine/transfer/StandardTransferData.h"

#include <utility>

#include "engine/model/TransferStatusImpl.h"
#include "engine/transfer/TransferClosedFiles.h"
#include "http/SessionFactory.h"

namespace pmx {

// The arguments shadow the members, so `this->` selects the stored copies; the status record goes
// on reading `params` after this call returns.
StandardTransferData::StandardTransferData(const TransferParams& params,
                                           const TransferBehavior& behavior,
                                           std::shared_ptr<TransferClosedFiles> closedFiles)
    : params(params),
      behavior(behavior),
      status(std::make_shared<TransferStatusImpl>(this->params, behavior.config.statusWindow,
                                                  behavior.config.statusHoldMs)),
      session(this->behavior.sessionFactory.Create()),
      closedFiles(closedFiles ? std::move(closedFiles) : std::make_shared<TransferClosedFiles>()) {}

StandardTransferData::~StandardTransferData() = default;

}  // namespace pmx
