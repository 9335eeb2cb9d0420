#pragma once

#include <memory>

#include "engine/transfer/TransferWork.h"
#include "engine/work/SimpleWork.h"

namespace pmx {

class DeferredWork;

// Builds the file checks of a verification once the package is known and hands them to the
// deferred work. Thread-safety as SimpleWork; the task does not block.
class ConstructVerifyFromPackageWork : public TransferWork, public SimpleWork {
public:
    using SimpleWork::Describe;

    static std::shared_ptr<ConstructVerifyFromPackageWork> Create(
        const std::shared_ptr<TransferWorkInterface>& workInterface,
        std::shared_ptr<DeferredWork> deferred);

    WorkStatus ExecuteTask() override;
    void InterruptTask() override {}
    // "name", then the transfer.
    void Describe(boost::property_tree::ptree& tree) const override;

private:
    ConstructVerifyFromPackageWork(const std::shared_ptr<TransferWorkInterface>& workInterface,
                                   std::shared_ptr<DeferredWork> deferred);

    const std::shared_ptr<DeferredWork> deferred_;
};

}  // namespace pmx
