#pragma once

#include <memory>

#include "engine/transfer/TransferWork.h"
#include "engine/work/SequentialWork.h"

namespace pmx {

// The root of a download: acquisition and initialization, then (once the transfer is started)
// the file tree, then, when the configuration allows it, marking executables, and last removing
// what an earlier version left and this one dropped. Its completion is the transfer's
// OnWorkComplete. Thread-safety as SequentialWork.
class TransferPackageWork : public TransferWork, public SequentialWork {
public:
    using SequentialWork::Describe;

    // Builds the fixed children; the file tree waits in a deferred work until the package is
    // known. The root builder of the package workflow factory.
    static std::shared_ptr<TransferPackageWork> Create(
        const std::shared_ptr<TransferWorkInterface>& workInterface);

    // "name", then the transfer.
    void Describe(boost::property_tree::ptree& tree) const override;

private:
    explicit TransferPackageWork(const std::shared_ptr<TransferWorkInterface>& workInterface);
    void ConstructChildren();
};

}  // namespace pmx
