/*
 * Opens an existing file read-only for verification and publishes its handle in the shared file
 * data once the length matches the expected one. Problems that belong to this file alone, such as
 * a wrong length or a missing file, become a Failure with ChecksumError; other exceptions go
 * through the general file exception mapping. Reset drops the handle so that the work can run
 * again.
 */
#include "engine/works/OpenExistingFileWork.h"

#include <exception>
#include <utility>

#include <boost/property_tree/ptree.hpp>

#include "engine/analytics/WorkLogManager.h"
#include "engine/transfer/TransferErrorData.h"
#include "engine/transfer/TransferWorkInterface.h"
#include "engine/works/TransferExceptionData.h"
#include "engine/works/TransferFileExceptionData.h"
#include "engine/works/TransferSharedFileData.h"
#include "file/BadPathException.h"
#include "file/Filesystem.h"
#include "file/InaccessibleException.h"
#include "file/InsufficientSpaceException.h"
#include "file/NotFoundException.h"
#include "file/SharedFile.h"

namespace pmx {
namespace {

// A Failure, not a fatal error: the verification goes on with the other files.
WorkStatus NotVerifiable(std::exception_ptr exception, const std::string& path) {
    // Failure together with ChecksumError is the pair LazyParallelVerifyMultipleFilesWork looks
    // for when it notes a differing file. The original exception travels along, so the cause is
    // kept.
    return WorkStatus(WorkResult::Failure,
                      TransferExceptionData::Create(TransferError::ChecksumError,
                                                    std::move(exception), "'" + path + "'"));
}

}  // namespace

std::shared_ptr<OpenExistingFileWork> OpenExistingFileWork::Create(
    const std::shared_ptr<TransferWorkInterface>& workInterface,
    std::shared_ptr<TransferSharedFileData> fileData) {
    return std::shared_ptr<OpenExistingFileWork>(
        new OpenExistingFileWork(workInterface, std::move(fileData)));
}

OpenExistingFileWork::OpenExistingFileWork(
    const std::shared_ptr<TransferWorkInterface>& workInterface,
    std::shared_ptr<TransferSharedFileData> fileData)
    : TransferWork(workInterface),
      SimpleWork(workInterface->Behavior().logManager.CompletionLogger(true)),
      fileData_(std::move(fileData)) {}

WorkStatus OpenExistingFileWork::ExecuteTask() {
    try {
        const TransferWorkInterface& workInterface = *WorkInterface();
        const uint64_t fileSize = fileData_->fileSize;
        // The range ends at the last byte, inclusive: 4096 bytes give 0 to 4095, and an empty file
        // gives 0 to 0 instead of wrapping round.
        std::shared_ptr<file::SharedFile> file = workInterface.Behavior().filesystem.OpenSharedFile(
            workInterface.ParamsUnsafe().destPath, fileData_->filePath,
            file::OpenType::OpenExistingReadOnly, true, 0, fileSize == 0 ? 0 : fileSize - 1);
        // Comparing lengths first settles the matter before any chunk is read, and it also catches
        // a file that is too long, whose extra bytes lie outside the expected range.
        if (file->Size() != fileSize) {
            return WorkStatus(WorkResult::Failure,
                              TransferErrorData::Create(
                                  TransferError::ChecksumError,
                                  "OpenExistingFileWork::ExecuteTask: size mismatch",
                                  "'" + DestinationPath(fileData_->filePath) + "' has " +
                                      std::to_string(file->Size()) + " bytes, the package says " +
                                      std::to_string(fileSize)));
        }
        // Reached only with a matching length; on every other path the shared data is not given
        // the new handle, and the local reference is dropped on leaving the block.
        fileData_->file = std::move(file);
        return WorkStatus(WorkResult::Success);
    } catch (const file::BadPathException&) {
        // This and the next three handlers treat a bad path, a missing file, an inaccessible one
        // and insufficient space alike: the file cannot be verified. They must stay ahead of the
        // catch-all, which C++ requires to be last.
        return NotVerifiable(std::current_exception(), DestinationPath(fileData_->filePath));
    } catch (const file::NotFoundException&) {
        return NotVerifiable(std::current_exception(), DestinationPath(fileData_->filePath));
    } catch (const file::InaccessibleException&) {
        return NotVerifiable(std::current_exception(), DestinationPath(fileData_->filePath));
    } catch (const file::InsufficientSpaceException&) {
        return NotVerifiable(std::current_exception(), DestinationPath(fileData_->filePath));
    } catch (...) {
        // The remaining exceptions, those not tied above to a file that can't be verified, get
        // their result from the shared mapping.
        return TransferFileExceptionData::ToWorkStatus(std::current_exception(),
                                                       DestinationPath(fileData_->filePath));
    }
}

void OpenExistingFileWork::Reset() {
    SimpleWork::Reset();
    // Drops this reference to the handle; the next ExecuteTask opens the file afresh and measures
    // it again.
    fileData_->file.reset();
}

void OpenExistingFileWork::Describe(boost::property_tree::ptree& tree) const {
    tree.put("name", "OpenExistingFileWork");
    DescribeTransfer(tree, true);
    fileData_->Describe(tree);
}

}  // namespace pmx
