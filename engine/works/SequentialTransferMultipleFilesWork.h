#pragma once

#include <memory>
#include <vector>

#include "engine/transfer/TransferWork.h"
#include "engine/work/SequentialWork.h"

namespace pmx {

class FileManifest;

// Transfers the package's sequential files one after another, in file-set order.
// Thread-safety as SequentialWork.
class SequentialTransferMultipleFilesWork : public TransferWork, public SequentialWork {
public:
    using SequentialWork::Describe;
    using Files = std::vector<std::shared_ptr<const FileManifest>>;

    // One single-file work per file; std::logic_error for an empty list.
    static std::shared_ptr<SequentialTransferMultipleFilesWork> Create(
        const std::shared_ptr<TransferWorkInterface>& workInterface, const Files& files);

    // "name", then the transfer id.
    void Describe(boost::property_tree::ptree& tree) const override;

private:
    SequentialTransferMultipleFilesWork(const std::shared_ptr<TransferWorkInterface>& workInterface,
                                        const Files& files);
    void ConstructChildren(const Files& files);
};

}  // namespace pmx
