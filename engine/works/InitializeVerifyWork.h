#pragma once

#include <memory>

#include "engine/transfer/TransferWork.h"
#include "engine/work/SequentialWork.h"

namespace pmx {

class DeferredWork;

// The start of a verification: the acquisition steps of a download, then the file checks
// built into the deferred work. Its completion is the transfer's OnInitialize.
// Thread-safety as SequentialWork.
class InitializeVerifyWork : public TransferWork, public SequentialWork {
public:
    using SequentialWork::Describe;

    static std::shared_ptr<InitializeVerifyWork> Create(
        const std::shared_ptr<TransferWorkInterface>& workInterface,
        const std::shared_ptr<DeferredWork>& deferred);

    // "name", then the transfer.
    void Describe(boost::property_tree::ptree& tree) const override;

private:
    explicit InitializeVerifyWork(const std::shared_ptr<TransferWorkInterface>& workInterface);
};

}  // namespace pmx
