/*
 * Opens or creates a destination file, brings it to a usable size and leaves the handle in the
 * shared file data for the works that follow. ExecuteTask turns every exception into a status,
 * while OpenAndAllocateFile decides by the current length whether to reuse, reserve, leave short
 * or resize the file. Besides the handle it sets createdByOpen, which says that the file was found
 * empty.
 */
#include "engine/works/OpenAndAllocateFileWork.h"

#include <exception>
#include <string>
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
        // Cleared first, so that a value from an earlier run does not survive when the file now
        // has content or the open throws.
        fileData_->createdByOpen = false;
        fileData_->file = OpenAndAllocateFile();
        return WorkStatus(WorkResult::Success);
    } catch (...) {
        return TransferFileExceptionData::ToWorkStatus(std::current_exception(),
                                                       DestinationPath(fileData_->filePath));
    }
}

std::shared_ptr<file::SharedFile> OpenAndAllocateFileWork::OpenAndAllocateFile() {
    const TransferWorkInterface& workInterface = *WorkInterface();
    const TransferParams& params = workInterface.ParamsUnsafe();
    const uint64_t fileSize = fileData_->fileSize;
    // The last two arguments are the first and last byte, both inclusive: 1000 bytes give 0 to
    // 999. For an empty file, fileSize - 1 would wrap round to the largest uint64_t, hence the
    // special case.
    std::shared_ptr<file::SharedFile> file = workInterface.Behavior().filesystem.OpenSharedFile(
        params.destPath, fileData_->filePath, file::OpenType::OpenOrCreate, true, 0,
        fileSize == 0 ? 0 : fileSize - 1);
    // Set before the size is looked at, so it stays true even if a later step throws, and Reset
    // does not clear it.
    opened_ = true;
    const uint64_t current = file->Size();
    if (current == fileSize) return file;
    // Without preallocation an empty file is accepted as it is. If Allocate returns false, control
    // falls through to the in-use errors below.
    if (current == 0 && (params.preallocate ? file->Allocate(fileSize) : true)) {
        // Nothing of an empty file is on disk yet, so its chunks need no check.
        fileData_->createdByOpen = true;
        return file;
    }
    // Without preallocation, 600 bytes of an expected 1000 are accepted as a partial file, whereas
    // 1200 bytes go on to be cut.
    if (current != 0 && !params.preallocate && current < fileSize) return file;
    const std::string path = Path::Join(params.destPath, fileData_->filePath);
    // Another transfer fills it, or is giving it its size this moment: not ours to resize.
    if (file->OpenElsewhere()) {
        throw file::InUseException("the file '" + path + "' is in use by another transfer");
    }
    // Cut or extended in place, so that the chunks it already holds (an earlier version's, or
    // an interrupted download's) are checked and kept rather than fetched again.
    if (current == 0 || !file->Resize(fileSize, params.preallocate)) {
        throw file::InUseException("the file '" + path +
                                   "' is being given its size by another transfer");
    }
    return file;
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
