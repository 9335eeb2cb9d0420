/*
 * Downloads the node list under the partner's id and returns it as the status data of a Success.
 * ExecuteTask chooses a source, hands it to the base class, then reads and parses it; an exception
 * on the way becomes a status through CurrentFailureStatus.
 */
#include "engine/works/GetNodeListWork.h"

#include <string>

#include <boost/property_tree/ptree.hpp>

#include "engine/manifest/HttpManifestSource.h"
#include "engine/manifest/HttpNodeListManifestFactory.h"
#include "engine/manifest/NodeListManifest.h"
#include "engine/transfer/NodeListStatusData.h"
#include "engine/transfer/TransferWorkInterface.h"

namespace pmx {

std::shared_ptr<GetNodeListWork> GetNodeListWork::Create(
    const std::shared_ptr<TransferWorkInterface>& workInterface, uint64_t retries) {
    return std::shared_ptr<GetNodeListWork>(new GetNodeListWork(workInterface, retries));
}

GetNodeListWork::GetNodeListWork(const std::shared_ptr<TransferWorkInterface>& workInterface,
                                 uint64_t retries)
    : HttpManifestWork(workInterface, workInterface->OnNodeListAcquire(), retries) {}

WorkStatus GetNodeListWork::ExecuteTask() {
    try {
        // The node list belongs to the partner, not to the package.
        const std::string locator = WorkInterface()->ParamsSafe().partnerId;
        NodeListManifestFactory& factory = WorkInterface()->Behavior().nodeListManifestFactory;
        // Null for a factory that is not the HTTP one; such a factory gets the locator alone,
        // without the transfer's session.
        auto* httpFactory = dynamic_cast<HttpNodeListManifestFactory*>(&factory);
        const std::shared_ptr<HttpManifestSource> source =
            httpFactory ? httpFactory->GetManifestSource(locator, WorkInterface()->Session())
                        : factory.GetManifestSource(locator);
        // Comes before the read so that the base class holds the source for as long as the read
        // lasts.
        SetHttpManifestSource(source);
        const std::shared_ptr<const NodeListManifest> nodes =
            factory.GetManifestFromSource(*source, locator);
        return WorkStatus(WorkResult::Success, NodeListStatusData::Create(nodes));
    } catch (...) {
        // The exception is not passed as an argument, so this call has to stay inside the handler,
        // where it is still the current one.
        return CurrentFailureStatus();
    }
}

void GetNodeListWork::Describe(boost::property_tree::ptree& tree) const {
    tree.put("name", "GetNodeListWork");
    DescribeTransfer(tree, false);
}

}  // namespace pmx
