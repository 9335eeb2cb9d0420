/*
 * Builds a parallel work from two children, the package manifest and the node list, which share
 * one configured retry count.
 */
#include "engine/works/GetManifestsWork.h"

#include <boost/property_tree/ptree.hpp>

#include "engine/analytics/WorkLogManager.h"
#include "engine/transfer/TransferWorkInterface.h"
#include "engine/works/GetNodeListWork.h"
#include "engine/works/GetPackageManifestWork.h"

namespace pmx {

std::shared_ptr<GetManifestsWork> GetManifestsWork::Create(
    const std::shared_ptr<TransferWorkInterface>& workInterface) {
    // Plain new, because make_shared cannot reach the private constructor.
    std::shared_ptr<GetManifestsWork> work(new GetManifestsWork(workInterface));
    const uint64_t retries = workInterface->Behavior().config.manifestRetries;
    work->AddWork(GetPackageManifestWork::Create(workInterface, retries));
    work->AddWork(GetNodeListWork::Create(workInterface, retries));
    return work;
}

// The 2 given to ParallelWork equals the number of children that Create adds, so a third child
// means looking at both places.
GetManifestsWork::GetManifestsWork(const std::shared_ptr<TransferWorkInterface>& workInterface)
    : TransferWork(workInterface),
      ParallelWork(workInterface->Behavior().logManager.CompletionLogger(false), 2) {}

void GetManifestsWork::Describe(boost::property_tree::ptree& tree) const {
    tree.put("name", "GetManifestsWork");
    DescribeTransfer(tree, false);
}

}  // namespace pmx
