#pragma once

#include <memory>

#include "engine/transfer/TransferWork.h"
#include "engine/work/ParallelWork.h"

namespace pmx {

// Fetches the package manifest and the node list at the same time; each child reports to the
// transfer as soon as it succeeds. Thread-safety as ParallelWork.
class GetManifestsWork : public TransferWork, public ParallelWork {
public:
    using ParallelWork::Describe;

    // Builds both children with the configured manifest retries.
    static std::shared_ptr<GetManifestsWork> Create(
        const std::shared_ptr<TransferWorkInterface>& workInterface);

    // "name", then the transfer.
    void Describe(boost::property_tree::ptree& tree) const override;

private:
    explicit GetManifestsWork(const std::shared_ptr<TransferWorkInterface>& workInterface);
};

}  // namespace pmx
