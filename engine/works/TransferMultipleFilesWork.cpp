/*
 * Builds the sequence that fetches a package's files: the preallocation check, then the sequential
 * files, then the parallel ones. Create constructs the object and then fills in its children,
 * which are chosen from the package as it is at that moment. The package must therefore be known
 * before Create is called.
 */
#include "engine/works/TransferMultipleFilesWork.h"

#include <stdexcept>

#include <boost/property_tree/ptree.hpp>

#include "engine/analytics/WorkLogManager.h"
#include "engine/manifest/PackageManifest.h"
#include "engine/transfer/TransferWorkInterface.h"
#include "engine/works/CheckPreallocateWork.h"
#include "engine/works/LazyParallelTransferMultipleFilesWork.h"
#include "engine/works/SequentialTransferMultipleFilesWork.h"

namespace pmx {

std::shared_ptr<TransferMultipleFilesWork> TransferMultipleFilesWork::Create(
    const std::shared_ptr<TransferWorkInterface>& workInterface) {
    std::shared_ptr<TransferMultipleFilesWork> work(new TransferMultipleFilesWork(workInterface));
    work->ConstructChildren();
    return work;
}

TransferMultipleFilesWork::TransferMultipleFilesWork(
    const std::shared_ptr<TransferWorkInterface>& workInterface)
    : TransferWork(workInterface),
      SequentialWork(workInterface->Behavior().logManager.CompletionLogger(false), 2) {}

void TransferMultipleFilesWork::ConstructChildren() {
    const std::shared_ptr<TransferWorkInterface>& workInterface = WorkInterface();
    const std::shared_ptr<const PackageManifest> package = workInterface->Package();
    // Checked before the first child is added, since the file lists below are read through this
    // pointer.
    if (!package) throw std::logic_error("TransferMultipleFilesWork constructed without a package");
    // An empty package (a published empty folder) is complete once its check has run.
    AddWorkToSequence(CheckPreallocateWork::Create(workInterface));
    if (!package->SequentialFiles().empty()) {
        AddWorkToSequence(
            SequentialTransferMultipleFilesWork::Create(workInterface, package->SequentialFiles()));
    }
    // A group without files adds no child. A package with no sequential files and five parallel
    // ones gets two children: the check and the parallel work.
    if (!package->ParallelFiles().empty()) {
        AddWorkToSequence(LazyParallelTransferMultipleFilesWork::Create(workInterface));
    }
}

void TransferMultipleFilesWork::Describe(boost::property_tree::ptree& tree) const {
    tree.put("name", "TransferMultipleFilesWork");
    DescribeTransfer(tree, true);
}

}  // namespace pmx
