/*
 * Runs one VerifySingleFileWork per file of the package and gathers the files that differ instead
 * of stopping at the first. ProcessWork shows such a failure to the lazy base class as a success,
 * so that the base goes on, and keeps the real failure in mismatches_. When the base reports that
 * all went well, the gathered failures replace that success with a single FatalError. Reset clears
 * both the cursor and the gathered failures for another run.
 */
#include "engine/works/LazyParallelVerifyMultipleFilesWork.h"

#include <stdexcept>
#include <utility>

#include <boost/property_tree/ptree.hpp>

#include "engine/analytics/WorkLogManager.h"
#include "engine/transfer/TransferStatusData.h"
#include "engine/transfer/TransferWorkInterface.h"
#include "engine/works/DifferingFilesStatusData.h"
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
    // An index at or past the end leaves next_ alone, so asking again after the last file gives
    // null again.
    if (next_ >= files.size()) return nullptr;
    return VerifySingleFileWork::Create(WorkInterface(), files[next_++]);
}

CompositeWorkState LazyParallelVerifyMultipleFilesWork::ProcessWork(
    const std::shared_ptr<const Work>& child, const WorkStatus& status) {
    const Lock lock(StateMutex());
    // The cast gives null when the status has no data or data of another type; such a Failure
    // doesn't count as a difference and reaches the base class unchanged.
    auto payload = std::dynamic_pointer_cast<const TransferStatusData>(status.data);
    const bool differs = status.result == WorkResult::Failure && payload &&
                         payload->ToTransferError() == TransferError::ChecksumError;
    if (differs) mismatches_.push_back(std::move(payload));
    // The replacement status carries no data; the failure's details live on only in mismatches_.
    CompositeWorkState state =
        LazyParallelWork::ProcessWork(child, differs ? WorkStatus(WorkResult::Success) : status);
    // If two of five files differ, the first four calls return the base's unfinished state; the
    // last finds a completed Success and two mismatches, and so returns the FatalError. A run that
    // ended for another reason keeps its own status.
    if (!state.completed || state.status.result != WorkResult::Success || mismatches_.empty()) {
        return state;
    }
    return CompositeWorkState(
        WorkStatus(WorkResult::FatalError, DifferingFilesStatusData::Create(mismatches_)));
}

void LazyParallelVerifyMultipleFilesWork::Reset() {
    const Lock lock(StateMutex());
    LazyParallelWork::Reset();
    next_ = 0;
    // Failures left from an earlier run would otherwise fail a later one in which every file
    // matches.
    mismatches_.clear();
}

void LazyParallelVerifyMultipleFilesWork::Describe(boost::property_tree::ptree& tree) const {
    tree.put("name", "LazyParallelVerifyMultipleFilesWork");
    DescribeTransfer(tree, true);
}

}  // namespace pmx
