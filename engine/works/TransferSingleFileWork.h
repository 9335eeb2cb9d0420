#pragma once

#include <memory>

#include "engine/transfer/TransferWork.h"
#include "engine/work/SequentialWork.h"

namespace pmx {

class FileManifest;
class LazyParallelTransferMultipleChunksWork;
class OpenAndAllocateFileWork;
class TransferSharedFileData;

// One destination file of a download: open (creating or recreating it as needed), download its
// chunks, close. When the work goes it closes whatever maps its chunks still hold and, if it
// ever opened or created the file, reports the file closed, so that a cancellation deletes
// only files the transfer itself wrote, never one it did not reach. Thread-safety as
// SequentialWork.
class TransferSingleFileWork : public TransferWork, public SequentialWork {
public:
    using SequentialWork::Describe;

    // Builds the children; an empty file gets no chunk work.
    static std::shared_ptr<TransferSingleFileWork> Create(
        const std::shared_ptr<TransferWorkInterface>& workInterface,
        std::shared_ptr<const FileManifest> fileManifest);
    ~TransferSingleFileWork() override;

    // Also drops the file.
    void Reset() override;
    // "name", the transfer id and the file.
    void Describe(boost::property_tree::ptree& tree) const override;

private:
    TransferSingleFileWork(const std::shared_ptr<TransferWorkInterface>& workInterface,
                           const FileManifest& fileManifest);
    void ConstructChildren(const std::shared_ptr<const FileManifest>& fileManifest);

    // Constant after construction.
    const std::shared_ptr<TransferSharedFileData> fileData_;
    std::shared_ptr<OpenAndAllocateFileWork> open_;
    std::shared_ptr<LazyParallelTransferMultipleChunksWork> chunks_;
};

}  // namespace pmx
