/*
 * Runs one file through open, chunk transfer and close, with the works sharing a single file data
 * object that carries the open handle. Create builds that object from the manifest and then adds
 * the children. The open and chunk works are also kept as members because the destructor needs
 * them for cleanup when the sequence did not reach its close step.
 */
#include "engine/works/TransferSingleFileWork.h"

#include <boost/property_tree/ptree.hpp>

#include "engine/analytics/WorkLogManager.h"
#include "engine/manifest/FileManifest.h"
#include "engine/transfer/TransferWorkInterface.h"
#include "engine/works/CloseFileWork.h"
#include "engine/works/LazyParallelTransferMultipleChunksWork.h"
#include "engine/works/OpenAndAllocateFileWork.h"
#include "engine/works/TransferSharedFileData.h"
#include "file/SharedFile.h"

namespace pmx {

std::shared_ptr<TransferSingleFileWork> TransferSingleFileWork::Create(
    const std::shared_ptr<TransferWorkInterface>& workInterface,
    std::shared_ptr<const FileManifest> fileManifest) {
    // The manifest is dereferenced at once, so it must not be null.
    std::shared_ptr<TransferSingleFileWork> work(
        new TransferSingleFileWork(workInterface, *fileManifest));
    work->ConstructChildren(fileManifest);
    return work;
}

TransferSingleFileWork::TransferSingleFileWork(
    const std::shared_ptr<TransferWorkInterface>& workInterface, const FileManifest& fileManifest)
    : TransferWork(workInterface),
      SequentialWork(workInterface->Behavior().logManager.CompletionLogger(true), 3),
      fileData_(TransferSharedFileData::Create(fileManifest.Path(), fileManifest.FileSize())) {}

void TransferSingleFileWork::ConstructChildren(
    const std::shared_ptr<const FileManifest>& fileManifest) {
    open_ = OpenAndAllocateFileWork::Create(WorkInterface(), fileData_);
    AddWorkToSequence(open_);
    // With a size of zero there is no byte range to split into chunks; the file is still opened
    // and closed, which leaves two children.
    if (fileData_->fileSize != 0) {
        chunks_ = LazyParallelTransferMultipleChunksWork::Create(WorkInterface(), fileManifest,
                                                                 fileData_);
        AddWorkToSequence(chunks_);
    }
    AddWorkToSequence(CloseFileWork::Create(WorkInterface(), fileData_));
}

// Maps are closed first, then the handle is dropped, and the close is reported last, when this
// work no longer holds the file. The catch is needed because an exception leaving a destructor
// would end the process.
TransferSingleFileWork::~TransferSingleFileWork() {
    try {
        if (chunks_) chunks_->CloseAllMaps();
        fileData_->file.reset();
        if (open_ && open_->Opened()) WorkInterface()->OnFileClose(fileData_->filePath);
    } catch (...) {
        // A work going away has no one left to tell.
    }
}

// Drops the handle but keeps `fileData_` itself, since the children hold the same object and will
// use it again on the next run.
void TransferSingleFileWork::Reset() {
    SequentialWork::Reset();
    fileData_->file.reset();
}

void TransferSingleFileWork::Describe(boost::property_tree::ptree& tree) const {
    tree.put("name", "TransferSingleFileWork");
    DescribeTransfer(tree, true);
    fileData_->Describe(tree);
}

}  // namespace pmx
