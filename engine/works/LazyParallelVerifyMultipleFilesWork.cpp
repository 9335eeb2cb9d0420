#include "engine/works/LazyParallelVerifyMultipleFilesWork.h"

#include <stdexcept>
#include <utility>

#include <boost/property_tree/ptree.hpp>

#include "engine/analytics/WorkLogManager.h"
#include "engine/transfer/TransferWorkInterface.h"
#include "engine/works/VerifySingleFileWork.h"

namespace pmx {

std::shared_ptr<LazyParallelVerifyMultipleFilesWork> LazyParallelVerifyMultipleFilesWork::Create(
    const std::shared_ptr<TransferWorkInterface>& workInterface) {
    std::shared_ptr<const PackageManifest> package = workInterface->Package();
    // An empty package verifies at once: the lazy work waits on a placeholder then.
    if (!package) {
        throw std::logic_error("LazyParallelVerifyMultipleFilesWork constructed without a package");
    }
    return std::shared_ptr<LazyParallelVerifyMultipleFilesWork>(
        new LazyParallelVerifyMultipleFilesWork(workInterface, std::move(package)));
}

LazyParallelVerifyMultipleFilesWork::LazyParallelVerifyMultipleFilesWork(
    const std::shared_ptr<TransferWorkInterface>& workInterface,
    std::shared_ptr<const PackageManifest> package)
    : TransferWork(workInterface),
      LazyParallelWork(workInterface->Behavior().logManager.CompletionLogger(true),
                       workInterface->Behavior().config.lazyCapacity),
      package_(std::move(package)) {}

std::shared_ptr<Work> LazyParallelVerifyMultipleFilesWork::ConstructNextChild() {
    const PackageManifest::FileVector& files = package_->Files();
    if (next_ >= files.size()) return nullptr;
    return VerifySingleFileWork::Create(WorkInterface(), files[next_++]);
}

void LazyParallelVerifyMultipleFilesWork::Reset() {
    const Lock lock = LockState();
    LazyParallelWork::Reset();
    next_ = 0;
}

void LazyParallelVerifyMultipleFilesWork::Describe(boost::property_tree::ptree& tree) const {
    tree.put("name", "LazyParallelVerifyMultipleFilesWork");
    DescribeTransfer(tree, true);
}

}  // namespace pmx
