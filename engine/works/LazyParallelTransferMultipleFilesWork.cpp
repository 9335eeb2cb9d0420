/*
 * Hands out one TransferSingleFileWork per parallel file of the package, in list order, whenever
 * the lazy base class asks for another child. The cursor next_ is the state this class adds:
 * ConstructNextChild moves it forward and Reset takes it back to the first file. The package is
 * not kept here but read through the work interface on each call.
 */
#include "engine/works/LazyParallelTransferMultipleFilesWork.h"

#include <stdexcept>

#include <boost/property_tree/ptree.hpp>

#include "engine/analytics/WorkLogManager.h"
#include "engine/manifest/PackageManifest.h"
#include "engine/transfer/TransferWorkInterface.h"
#include "engine/works/TransferSingleFileWork.h"

namespace pmx {

std::shared_ptr<LazyParallelTransferMultipleFilesWork>
LazyParallelTransferMultipleFilesWork::Create(
    const std::shared_ptr<TransferWorkInterface>& workInterface) {
    return std::shared_ptr<LazyParallelTransferMultipleFilesWork>(
        new LazyParallelTransferMultipleFilesWork(workInterface));
}

LazyParallelTransferMultipleFilesWork::LazyParallelTransferMultipleFilesWork(
    const std::shared_ptr<TransferWorkInterface>& workInterface)
    : TransferWork(workInterface),
      LazyParallelWork(workInterface->Behavior().logManager.CompletionLogger(true),
                       workInterface->Behavior().config.lazyCapacity) {
    const std::shared_ptr<const PackageManifest> package = workInterface->Package();
    // ConstructNextChild dereferences the package without a test of its own and relies on this
    // check having passed.
    if (!package || package->ParallelFiles().empty()) {
        throw std::logic_error(
            "LazyParallelTransferMultipleFilesWork constructed with empty cluster");
    }
}

std::shared_ptr<Work> LazyParallelTransferMultipleFilesWork::ConstructNextChild() {
    const std::shared_ptr<const PackageManifest> package = WorkInterface()->Package();
    const PackageManifest::FileVector& files = package->ParallelFiles();
    // With three files, the calls return works for indexes 0, 1 and 2 and leave next_ at 3;
    // further calls return null until Reset.
    if (next_ >= files.size()) return nullptr;
    return TransferSingleFileWork::Create(WorkInterface(), files[next_++]);
}

void LazyParallelTransferMultipleFilesWork::Reset() {
    // Held over both steps, so that no holder of this mutex sees the base reset while next_ still
    // has its old value.
    const Lock lock(StateMutex());
    LazyParallelWork::Reset();
    next_ = 0;
}

void LazyParallelTransferMultipleFilesWork::Describe(boost::property_tree::ptree& tree) const {
    tree.put("name", "LazyParallelTransferMultipleFilesWork");
    DescribeTransfer(tree, true);
}

}  // namespace pmx
