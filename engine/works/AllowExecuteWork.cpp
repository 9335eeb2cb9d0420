/*
 * Walks the package's files and, for those the filesystem reports as executable, opens them under
 * the destination path and asks for execution to be allowed. A file whose check throws is skipped
 * and remembered, while a failure to open or allow one stops the walk and becomes the work's
 * status. Files already handled by then are left as they are.
 */
#include "engine/works/AllowExecuteWork.h"

#include <exception>
#include <limits>
#include <string>

#include <boost/property_tree/ptree.hpp>

#include "engine/analytics/WorkLogManager.h"
#include "engine/manifest/PackageManifest.h"
#include "engine/transfer/TransferErrorData.h"
#include "engine/transfer/TransferWorkInterface.h"
#include "engine/works/TransferFileExceptionData.h"
#include "file/Filesystem.h"
#include "file/InUseException.h"
#include "file/SharedFile.h"

namespace pmx {

std::shared_ptr<AllowExecuteWork> AllowExecuteWork::Create(
    const std::shared_ptr<TransferWorkInterface>& workInterface) {
    return std::shared_ptr<AllowExecuteWork>(new AllowExecuteWork(workInterface));
}

AllowExecuteWork::AllowExecuteWork(const std::shared_ptr<TransferWorkInterface>& workInterface)
    : TransferWork(workInterface),
      SimpleWork(workInterface->Behavior().logManager.CompletionLogger(true)) {}

WorkStatus AllowExecuteWork::ExecuteTask() {
    const std::shared_ptr<const PackageManifest> package = WorkInterface()->Package();
    if (!package) {
        return WorkStatus(
            WorkResult::FatalError,
            TransferErrorData::Create(TransferError::UnknownError,
                                      "AllowExecuteWork::ExecuteTask has no package"));
    }
    const std::string& root = WorkInterface()->ParamsUnsafe().destPath;
    file::Filesystem& filesystem = WorkInterface()->Behavior().filesystem;
    std::string unchecked;
    // Lives outside the try so that the handler can name the file being handled when the exception
    // came; it is still empty if no file was reached.
    std::string current;
    try {
        for (const std::shared_ptr<const FileManifest>& file : package->Files()) {
            current = file->Path();
            bool executable = false;
            try {
                executable = filesystem.IsExecutableFile(root, file->Path());
            } catch (...) {
                // Not knowing is no reason to let it run.
                unchecked += "|" + file->Path();
            }
            if (!executable) continue;
            const std::shared_ptr<file::SharedFile> opened =
                filesystem.OpenSharedFile(root, file->Path(), file::OpenType::OpenExisting, true, 0,
                                          std::numeric_limits<uint64_t>::max());
            // A refusal is turned into an exception so that it takes the same way out as a failed
            // open, through the handler below.
            if (!opened->AllowExecute()) throw file::InUseException();
        }
    } catch (...) {
        return TransferFileExceptionData::ToWorkStatus(std::current_exception(),
                                                       DestinationPath(current));
    }
    if (unchecked.empty()) return WorkStatus(WorkResult::Success);
    // Unchecked files do not fail the work: the result stays Success and the payload only names
    // them. For a.exe and b.dll the message reads "AllowExecuteWork could not check|a.exe|b.dll".
    return WorkStatus(WorkResult::Success,
                      TransferErrorData::Create(TransferError::None,
                                                "AllowExecuteWork could not check" + unchecked));
}

void AllowExecuteWork::Describe(boost::property_tree::ptree& tree) const {
    tree.put("name", "AllowExecuteWork");
    DescribeTransfer(tree, true);
}

}  // namespace pmx
