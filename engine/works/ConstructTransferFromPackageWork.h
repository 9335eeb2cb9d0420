#pragma once

#include <functional>
#include <memory>
#include <string>

#include "engine/transfer/TransferWork.h"
#include "engine/work/SimpleWork.h"

namespace pmx {

class DeferredWork;

// Builds the file tree of a download once the package is known and hands it to the deferred
// work, which runs it after the transfer is started. Thread-safety as SimpleWork; the task does
// not block.
class ConstructTransferFromPackageWork : public TransferWork, public SimpleWork {
public:
    using SimpleWork::Describe;

    static std::shared_ptr<ConstructTransferFromPackageWork> Create(
        const std::shared_ptr<TransferWorkInterface>& workInterface,
        std::shared_ptr<DeferredWork> deferred);

    // Assigns what `build` makes to `deferred`: Success; FatalError with UnknownError and
    // `assignedMessage` when the deferred work was already assigned, or with the exception
    // when building throws.
    static WorkStatus AssignDeferred(DeferredWork& deferred,
                                     const std::function<std::shared_ptr<Work>()>& build,
                                     const std::string& assignedMessage);

    WorkStatus ExecuteTask() override;
    void InterruptTask() override {}
    // "name", then the transfer.
    void Describe(boost::property_tree::ptree& tree) const override;

private:
    ConstructTransferFromPackageWork(const std::shared_ptr<TransferWorkInterface>& workInterface,
                                     std::shared_ptr<DeferredWork> deferred);

    const std::shared_ptr<DeferredWork> deferred_;
};

}  // namespace pmx
