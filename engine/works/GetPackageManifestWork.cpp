#include "engine/works/GetPackageManifestWork.h"

#include <string>

#include <boost/property_tree/ptree.hpp>

#include "engine/manifest/HttpManifestSource.h"
#include "engine/manifest/HttpPackageManifestFactory.h"
#include "engine/manifest/PackageManifest.h"
#include "engine/model/TransferStatus.h"
#include "engine/transfer/PackageStatusData.h"
#include "engine/transfer/TransferErrorData.h"
#include "engine/transfer/TransferWorkInterface.h"

namespace pmx {

std::shared_ptr<GetPackageManifestWork> GetPackageManifestWork::Create(
    const std::shared_ptr<TransferWorkInterface>& workInterface, uint64_t retries) {
    return std::shared_ptr<GetPackageManifestWork>(
        new GetPackageManifestWork(workInterface, retries));
}

GetPackageManifestWork::GetPackageManifestWork(
    const std::shared_ptr<TransferWorkInterface>& workInterface, uint64_t retries)
    : HttpManifestWork(workInterface, workInterface->OnPackageAcquire(), retries) {}

WorkStatus GetPackageManifestWork::ExecuteTask() {
    try {
        const TransferParams params = WorkInterface()->ParamsSafe();
        const std::string version =
            params.versionId == TransferStatus::Uninitialized ? std::string() : params.versionId;
        const std::string locator =
            HttpPackageManifestFactory::GetLocator(params.packageId, version);
        PackageManifestFactory& factory = WorkInterface()->Behavior().packageManifestFactory;
        auto* httpFactory = dynamic_cast<HttpPackageManifestFactory*>(&factory);
        const std::shared_ptr<HttpManifestSource> source =
            httpFactory ? httpFactory->GetManifestSource(locator, WorkInterface()->Session())
                        : factory.GetManifestSource(locator);
        SetHttpManifestSource(source);
        const std::shared_ptr<const PackageManifest> manifest =
            factory.GetManifestFromSource(*source, locator);
        if (!manifest->Active()) {
            return WorkStatus(
                WorkResult::FatalError,
                TransferErrorData::Create(
                    TransferError::DataError,
                    "GetPackageManifestWork::ExecuteTask acquired a disabled manifest",
                    "the package manifest from " + source->Url() +
                        " says the package is disabled"));
        }
        return WorkStatus(WorkResult::Success, PackageStatusData::Create(manifest));
    } catch (...) {
        return CurrentFailureStatus();
    }
}

void GetPackageManifestWork::Describe(boost::property_tree::ptree& tree) const {
    tree.put("name", "GetPackageManifestWork");
    DescribeTransfer(tree, false);
}

}  // namespace pmx
