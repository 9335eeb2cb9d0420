/*
 * Flushes the file object that the chunks of one file share through fileData_, then gives it up.
 * With no file open there is nothing to do and the task still succeeds, so running it again after
 * a success succeeds too.
 */
#include "engine/works/CloseFileWork.h"

#include <exception>
#include <utility>

#include <boost/property_tree/ptree.hpp>

#include "engine/analytics/WorkLogManager.h"
#include "engine/transfer/TransferWorkInterface.h"
#include "engine/works/TransferFileExceptionData.h"
#include "engine/works/TransferSharedFileData.h"
#include "file/SharedFile.h"

namespace pmx {

std::shared_ptr<CloseFileWork> CloseFileWork::Create(
    const std::shared_ptr<TransferWorkInterface>& workInterface,
    std::shared_ptr<TransferSharedFileData> fileData) {
    return std::shared_ptr<CloseFileWork>(new CloseFileWork(workInterface, std::move(fileData)));
}

CloseFileWork::CloseFileWork(const std::shared_ptr<TransferWorkInterface>& workInterface,
                             std::shared_ptr<TransferSharedFileData> fileData)
    : TransferWork(workInterface),
      SimpleWork(workInterface->Behavior().logManager.CompletionLogger(false)),
      fileData_(std::move(fileData)) {}

WorkStatus CloseFileWork::ExecuteTask() {
    try {
        // The flush has to come before the reset: if it throws, the reset is skipped and fileData_
        // still holds the file for a later attempt.
        if (fileData_->file) fileData_->file->Flush();
        // Drops only this reference; another holder of the shared pointer would keep the file
        // object alive.
        fileData_->file.reset();
        return WorkStatus(WorkResult::Success);
    } catch (...) {
        return TransferFileExceptionData::ToWorkStatus(std::current_exception(),
                                                       DestinationPath(fileData_->filePath));
    }
}

void CloseFileWork::Describe(boost::property_tree::ptree& tree) const {
    tree.put("name", "CloseFileWork");
    DescribeTransfer(tree, true);
    fileData_->Describe(tree);
}

}  // namespace pmx
