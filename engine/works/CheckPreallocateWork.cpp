/*
 * Asks the file layer for the volume behind the destination path and stores in the transfer's
 * parameters whether its files are preallocated. A volume that answers sets the flag to the
 * opposite of IsUsb; one that is inaccessible sets it to true and still counts as success; other
 * exceptions become a status through TransferFileExceptionData. Describe reads the same flag back,
 * so a description made after the task shows the decision.
 */
#include "engine/works/CheckPreallocateWork.h"

#include <exception>

#include <boost/property_tree/ptree.hpp>

#include "engine/analytics/WorkLogManager.h"
#include "engine/transfer/TransferErrorData.h"
#include "engine/transfer/TransferWorkInterface.h"
#include "engine/works/TransferFileExceptionData.h"
#include "file/Filesystem.h"
#include "file/InaccessibleException.h"
#include "file/Volume.h"

namespace pmx {

std::shared_ptr<CheckPreallocateWork> CheckPreallocateWork::Create(
    const std::shared_ptr<TransferWorkInterface>& workInterface) {
    // Plain new, because make_shared cannot reach the private constructor.
    return std::shared_ptr<CheckPreallocateWork>(new CheckPreallocateWork(workInterface));
}

CheckPreallocateWork::CheckPreallocateWork(
    const std::shared_ptr<TransferWorkInterface>& workInterface)
    : TransferWork(workInterface),
      SimpleWork(workInterface->Behavior().logManager.CompletionLogger(true)) {}

WorkStatus CheckPreallocateWork::ExecuteTask() {
    TransferWorkInterface& workInterface = *WorkInterface();
    try {
        const std::shared_ptr<file::Volume> volume =
            workInterface.Behavior().filesystem.GetVolume(workInterface.ParamsUnsafe().destPath);
        workInterface.SetPreallocate(!volume->IsUsb());
        return WorkStatus(WorkResult::Success);
    } catch (const file::InaccessibleException&) {
        // The exception skipped the assignment above, so the flag has to be set here; otherwise
        // the transfer would go on with whatever value it held before.
        workInterface.SetPreallocate(true);
        // Not an error: the note travels with the success to the completion log.
        return WorkStatus(
            WorkResult::Success,
            TransferErrorData::Create(TransferError::None, "Volume::IsUsb threw an exception"));
    } catch (...) {
        return TransferFileExceptionData::ToWorkStatus(std::current_exception(), DestinationPath());
    }
}

void CheckPreallocateWork::Describe(boost::property_tree::ptree& tree) const {
    tree.put("name", "CheckPreallocateWork");
    DescribeTransfer(tree, true);
    tree.put("preallocate", WorkInterface()->ParamsSafe().preallocate);
}

}  // namespace pmx
