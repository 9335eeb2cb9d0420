#pragma once

#include <memory>

#include "engine/transfer/TransferWork.h"
#include "engine/work/SequentialWork.h"

namespace pmx {

class FileManifest;
class TransferSharedFileData;

// Checks one file of the package in place: open it read-only, check its chunks, close it.
// Nothing is written and the file is never reported closed, so no cancellation deletes it.
// Thread-safety as SequentialWork.
class VerifySingleFileWork : public TransferWork, public SequentialWork {
public:
    using SequentialWork::Describe;

    // Builds the children; an empty file gets no chunk check.
    static std::shared_ptr<VerifySingleFileWork> Create(
        const std::shared_ptr<TransferWorkInterface>& workInterface,
        std::shared_ptr<const FileManifest> fileManifest);

    // Also drops the file.
    void Reset() override;
    // "name", the transfer id and the file.
    void Describe(boost::property_tree::ptree& tree) const override;

private:
    VerifySingleFileWork(const std::shared_ptr<TransferWorkInterface>& workInterface,
                         const FileManifest& fileManifest);

    // Constant after construction.
    const std::shared_ptr<TransferSharedFileData> fileData_;
};

}  // namespace pmx
