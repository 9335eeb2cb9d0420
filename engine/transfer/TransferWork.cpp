/*
 * Gives a concrete work its view of the transfer, with each answer read through the shared work
 * interface on every call. The one stored state is that interface pointer, fixed at construction.
 */
#include "engine/transfer/TransferWork.h"

#include <utility>

#include "engine/transfer/TransferWorkInterface.h"
#include "file/Filesystem.h"
#include "platform/Path.h"
#include "platform/StandardFolders.h"

namespace pmx {

TransferWork::TransferWork(std::shared_ptr<TransferWorkInterface> workInterface)
    : workInterface_(std::move(workInterface)) {}

TransferWork::~TransferWork() = default;

void TransferWork::DescribeTransfer(boost::property_tree::ptree& tree, bool idOnly) const {
    // The id alone is read in place, while the full description works on the locked copy.
    if (idOnly) {
        workInterface_->ParamsUnsafe().DescribeTransferId(tree);
        return;
    }
    workInterface_->ParamsSafe().Describe(tree);
}

std::string TransferWork::DestinationPath(const std::string& relative) const {
    const std::string& root = workInterface_->ParamsUnsafe().destPath;
    return relative.empty() ? root : Path::Join(root, relative);
}

std::string TransferWork::EngineFolder(const std::string& name) const {
    const TransferBehavior& behavior = workInterface_->Behavior();
    const std::string appData = behavior.filesystem.GetApplicationDataPath(ResourceDomain::User);
    // The parent of the configured transfers folder is used, so `name` becomes a sibling of that
    // folder.
    return Path::Join(Path::Join(appData, Path::Parent(behavior.config.transfersFolder)), name);
}

}  // namespace pmx
