#include "engine/works/OpenAndAllocateFileWork.h"

#include <exception>
#include <utility>

#include <boost/property_tree/ptree.hpp>

#include "engine/analytics/WorkLogManager.h"
#include "engine/transfer/TransferWorkInterface.h"
#include "engine/works/TransferFileExceptionData.h"
#include "engine/works/TransferSharedFileData.h"
#include "file/Filesystem.h"
#include "file/InUseException.h"
#include "file/SharedFile.h"
#include "platform/Path.h"

namespace pmx {

std::shared_ptr<OpenAndAllocateFileWork> OpenAndAllocateFileWork::Create(
    const std::shared_ptr<TransferWorkInterface>& workInterface,
    std::shared_ptr<TransferSharedFileData> fileData) {
    return std::shared_ptr<OpenAndAllocateFileWork>(
        new OpenAndAllocateFileWork(workInterface, std::move(fileData)));
}

OpenAndAllocateFileWork::OpenAndAllocateFileWork(
    const std::shared_ptr<TransferWorkInterface>& workInterface,
    std::shared_ptr<TransferSharedFileData> fileData)
    : TransferWork(workInterface),
      SimpleWork(workInterface->Behavior().logManager.CompletionLogger(true)),
      fileData_(std::move(fileData)) {}

WorkStatus OpenAndAllocateFileWork::ExecuteTask() {
    try {
        fileData_->createdByOpen = false;
        fileData_->file = TryOpenAndAllocateFile(true);
        return WorkStatus(WorkResult::Success);
    } catch (...) {
        return TransferFileExceptionData::ToWorkStatus(std::current_exception(),
                                                       DestinationPath(fileData_->filePath));
    }
}

std::shared_ptr<file::SharedFile> OpenAndAllocateFileWork::TryOpenAndAllocateFile(
    bool mayRecreate) {
    const TransferWorkInterface& workInterface = *WorkInterface();
    const TransferParams& params = workInterface.ParamsUnsafe();
    file::Filesystem& filesystem = workInterface.Behavior().filesystem;
    const uint64_t fileSize = fileData_->fileSize;
    std::shared_ptr<file::SharedFile> file = filesystem.OpenSharedFile(
        params.destPath, fileData_->filePath, file::OpenType::OpenOrCreate, true, 0,
        fileSize == 0 ? 0 : fileSize - 1);
    opened_ = true;
    const uint64_t current = file->Size();
    if (current == fileSize) return file;
    if (params.preallocate ? file->Allocate(fileSize) : current < fileSize) {
        // Nothing of an empty file is on disk yet, so its chunks need no check.
        fileData_->createdByOpen = current == 0;
        return file;
    }
    // Another transfer fills it, or is giving it its size this moment: not ours to throw away.
    if (file->OpenElsewhere()) {
        throw file::InUseException("the file '" + Path::Join(params.destPath, fileData_->filePath) +
                                   "' is in use by another transfer");
    }
    file.reset();
    if (!mayRecreate) throw file::InUseException();
    filesystem.DeleteSharedFile(params.destPath, fileData_->filePath, true);
    return TryOpenAndAllocateFile(false);
}

void OpenAndAllocateFileWork::Reset() {
    SimpleWork::Reset();
    fileData_->file.reset();
}

void OpenAndAllocateFileWork::Describe(boost::property_tree::ptree& tree) const {
    tree.put("name", "OpenAndAllocateFileWork");
    DescribeTransfer(tree, true);
    fileData_->Describe(tree);
}

}  // namespace pmx
