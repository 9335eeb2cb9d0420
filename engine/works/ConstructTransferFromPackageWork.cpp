/*
 * Fills a deferred work with the tree of works that downloads the package's files. ExecuteTask
 * passes a callback that creates the tree; AssignDeferred calls it, offers the result to the
 * deferred work and turns a refusal or an exception into a fatal status. That helper is static and
 * takes builder and message as arguments, so ConstructVerifyFromPackageWork uses it for its own
 * tree.
 */
#include "engine/works/ConstructTransferFromPackageWork.h"

#include <exception>
#include <utility>

#include <boost/property_tree/ptree.hpp>

#include "engine/analytics/WorkLogManager.h"
#include "engine/transfer/TransferErrorData.h"
#include "engine/transfer/TransferWorkInterface.h"
#include "engine/work/DeferredWork.h"
#include "engine/works/TransferExceptionData.h"
#include "engine/works/TransferMultipleFilesWork.h"

namespace pmx {

std::shared_ptr<ConstructTransferFromPackageWork> ConstructTransferFromPackageWork::Create(
    const std::shared_ptr<TransferWorkInterface>& workInterface,
    std::shared_ptr<DeferredWork> deferred) {
    return std::shared_ptr<ConstructTransferFromPackageWork>(
        new ConstructTransferFromPackageWork(workInterface, std::move(deferred)));
}

ConstructTransferFromPackageWork::ConstructTransferFromPackageWork(
    const std::shared_ptr<TransferWorkInterface>& workInterface,
    std::shared_ptr<DeferredWork> deferred)
    : TransferWork(workInterface),
      SimpleWork(workInterface->Behavior().logManager.CompletionLogger(false)),
      deferred_(std::move(deferred)) {}

WorkStatus ConstructTransferFromPackageWork::AssignDeferred(
    DeferredWork& deferred, const std::function<std::shared_ptr<Work>()>& build,
    const std::string& assignedMessage) {
    try {
        // The tree is built before AssignWork can refuse it, so when the deferred work is already
        // assigned, the new tree is simply discarded.
        if (deferred.AssignWork(build())) return WorkStatus(WorkResult::Success);
        return WorkStatus(WorkResult::FatalError,
                          TransferErrorData::Create(TransferError::UnknownError, assignedMessage));
    } catch (...) {
        // Has the same result and error code as a refusal; only the payload, an exception instead
        // of a message, tells the two apart.
        return WorkStatus(
            WorkResult::FatalError,
            TransferExceptionData::Create(TransferError::UnknownError, std::current_exception()));
    }
}

WorkStatus ConstructTransferFromPackageWork::ExecuteTask() {
    // Capturing this is sound because the callback runs before AssignDeferred returns. deferred_
    // must not be null, as it is dereferenced here.
    return AssignDeferred(
        *deferred_, [this] { return TransferMultipleFilesWork::Create(WorkInterface()); },
        "ConstructTransferFromPackageWork::ExecuteTask failed; DeferredWork already assigned");
}

void ConstructTransferFromPackageWork::Describe(boost::property_tree::ptree& tree) const {
    tree.put("name", "ConstructTransferFromPackageWork");
    DescribeTransfer(tree, false);
}

}  // namespace pmx
