#pragma once

#include <memory>

#include "engine/transfer/TransferWork.h"
#include "engine/work/SequentialWork.h"

namespace pmx {

// The file tree of a download: decides preallocation for the destination's volume, then
// transfers the package's sequential files one after another, then its parallel files.
// Thread-safety as SequentialWork.
class TransferMultipleFilesWork : public TransferWork, public SequentialWork {
public:
    using SequentialWork::Describe;

    // Builds the subtree down to the file sets (none for an empty package); std::logic_error
    // when the transfer has no package.
    static std::shared_ptr<TransferMultipleFilesWork> Create(
        const std::shared_ptr<TransferWorkInterface>& workInterface);

    // "name", then the transfer id.
    void Describe(boost::property_tree::ptree& tree) const override;

private:
    explicit TransferMultipleFilesWork(const std::shared_ptr<TransferWorkInterface>& workInterface);
    void ConstructChildren();
};

}  // namespace pmx
