#pragma once

#include <memory>

#include "engine/transfer/TransferWork.h"
#include "engine/work/SequentialWork.h"

namespace pmx {

// The root of a verification: acquisition and initialization like a download, then (once the
// transfer is started) every file of the package checked in place, nothing downloaded. Its
// completion is the transfer's OnWorkComplete. Thread-safety as SequentialWork.
class VerifyTransferWork : public TransferWork, public SequentialWork {
public:
    using SequentialWork::Describe;

    // Builds the fixed children. The root builder of the verify workflow factory.
    static std::shared_ptr<VerifyTransferWork> Create(
        const std::shared_ptr<TransferWorkInterface>& workInterface);

    // "name", then the transfer.
    void Describe(boost::property_tree::ptree& tree) const override;

private:
    explicit VerifyTransferWork(const std::shared_ptr<TransferWorkInterface>& workInterface);
};

}  // namespace pmx
