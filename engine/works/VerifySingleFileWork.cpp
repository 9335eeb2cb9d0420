/*
 * Builds the sequence that checks one packaged file where it lies: open, check the chunks, close.
 * Create makes one shared file record from the manifest's path and size and hands it to every
 * child, which is how they work on the same file. Reset empties that record's file, so it affects
 * the children too.
 */
#include "engine/works/VerifySingleFileWork.h"

#include <boost/property_tree/ptree.hpp>

#include "engine/analytics/WorkLogManager.h"
#include "engine/manifest/FileManifest.h"
#include "engine/transfer/TransferWorkInterface.h"
#include "engine/works/CloseFileWork.h"
#include "engine/works/LazyParallelVerifyMultipleChunksWork.h"
#include "engine/works/OpenExistingFileWork.h"
#include "engine/works/TransferSharedFileData.h"
#include "file/SharedFile.h"

namespace pmx {

std::shared_ptr<VerifySingleFileWork> VerifySingleFileWork::Create(
    const std::shared_ptr<TransferWorkInterface>& workInterface,
    std::shared_ptr<const FileManifest> fileManifest) {
    // The constructor is private, so make_shared cannot be used; fileManifest is dereferenced here
    // and must not be null.
    std::shared_ptr<VerifySingleFileWork> work(
        new VerifySingleFileWork(workInterface, *fileManifest));
    const std::shared_ptr<TransferSharedFileData>& fileData = work->fileData_;
    work->AddWorkToSequence(OpenExistingFileWork::Create(workInterface, fileData));
    if (fileData->fileSize != 0) {
        work->AddWorkToSequence(
            LazyParallelVerifyMultipleChunksWork::Create(workInterface, fileManifest, fileData));
    }
    work->AddWorkToSequence(CloseFileWork::Create(workInterface, fileData));
    return work;
}

VerifySingleFileWork::VerifySingleFileWork(
    const std::shared_ptr<TransferWorkInterface>& workInterface, const FileManifest& fileManifest)
    : TransferWork(workInterface),
      SequentialWork(workInterface->Behavior().logManager.CompletionLogger(true), 3),
      fileData_(TransferSharedFileData::Create(fileManifest.Path(), fileManifest.FileSize())) {}

void VerifySingleFileWork::Reset() {
    SequentialWork::Reset();
    // The record itself stays, as the children were given this same one; only its file reference
    // is dropped.
    fileData_->file.reset();
}

void VerifySingleFileWork::Describe(boost::property_tree::ptree& tree) const {
    tree.put("name", "VerifySingleFileWork");
    DescribeTransfer(tree, true);
    fileData_->Describe(tree);
}

}  // namespace pmx
