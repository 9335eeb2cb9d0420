/*
 * Fetches the package manifest and, when trusted keys are configured, the signed release document
 * that must match its bytes. ExecuteTask reads the manifest and turns away a disabled one, then
 * AcceptRelease downloads, verifies, compares and records the release. The Success status is built
 * only after these steps, so the transfer gets no manifest from a refused release. Refusals travel
 * as TrustException and end as fatal data errors; other exceptions go to CurrentFailureStatus.
 */
#include "engine/works/GetPackageManifestWork.h"

#include <chrono>
#include <string>

#include <boost/property_tree/ptree.hpp>

#include "engine/manifest/HttpManifestLocatorException.h"
#include "engine/manifest/HttpManifestSource.h"
#include "engine/manifest/HttpManifestStreamException.h"
#include "engine/manifest/HttpPackageManifestFactory.h"
#include "engine/manifest/PackageManifest.h"
#include "engine/model/TransferStatus.h"
#include "engine/transfer/PackageStatusData.h"
#include "engine/transfer/TransferErrorData.h"
#include "engine/transfer/TransferWorkInterface.h"
#include "engine/trust/ReleaseDocument.h"
#include "engine/trust/TrustException.h"
#include "engine/trust/TrustedKeys.h"
#include "engine/works/HttpManifestStatusData.h"
#include "engine/works/ReleaseHistory.h"

namespace pmx {
namespace {

// Takes the place of DocumentName in the failure text, which would otherwise blame the package
// manifest.
constexpr char kReleaseDocument[] = "release document";

}  // namespace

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
        // One copy serves both the locator and the release check, so both speak of the same
        // package and version.
        const TransferParams params = WorkInterface()->ParamsSafe();
        // The Uninitialized marker means that no version was asked for, and an empty version
        // stands for that in the locator.
        const std::string version =
            params.versionId == TransferStatus::Uninitialized ? std::string() : params.versionId;
        const std::string locator =
            HttpPackageManifestFactory::GetLocator(params.packageId, version);
        PackageManifestFactory& factory = WorkInterface()->Behavior().packageManifestFactory;
        auto* httpFactory = dynamic_cast<HttpPackageManifestFactory*>(&factory);
        const std::shared_ptr<HttpManifestSource> source =
            httpFactory ? httpFactory->GetManifestSource(locator, WorkInterface()->Session())
                        : factory.GetManifestSource(locator);
        const bool checkRelease = !WorkInterface()->Behavior().config.trustedKeys.empty();
        // Must be asked for before the read, because CheckManifest later needs the manifest's own
        // bytes and not the parsed object.
        if (checkRelease) source->KeepDocument();
        SetHttpManifestSource(source);
        const std::shared_ptr<const PackageManifest> manifest =
            factory.GetManifestFromSource(*source, locator);
        // Tested before the release step, so a disabled package causes no second download and
        // leaves no release number behind.
        if (!manifest->Active()) {
            return WorkStatus(
                WorkResult::FatalError,
                TransferErrorData::Create(
                    TransferError::DataError,
                    "GetPackageManifestWork::ExecuteTask acquired a disabled manifest",
                    "the package manifest from " + source->Url() +
                        " says the package is disabled"));
        }
        std::shared_ptr<const ReleaseDocument> release;
        if (checkRelease) {
            // Only the HTTP factory can supply a release document. With keys configured, going on
            // without one would drop the check they demand, so this is a refusal.
            if (!httpFactory) {
                throw TrustException("the package " + params.packageId +
                                     " has no release document to check: its manifest does not "
                                     "come from a manifest host");
            }
            release = AcceptRelease(*httpFactory, locator, *source, params);
        }
        return WorkStatus(WorkResult::Success, PackageStatusData::Create(manifest, release));
    } catch (const TrustException& e) {
        // Caught ahead of the general handler so that a refusal is fatal and keeps its own
        // explanation.
        return WorkStatus(WorkResult::FatalError,
                          TransferErrorData::Create(TransferError::DataError,
                                                    "GetPackageManifestWork::ExecuteTask refused "
                                                    "the release",
                                                    e.what()));
    } catch (...) {
        return CurrentFailureStatus();
    }
}

std::shared_ptr<const ReleaseDocument> GetPackageManifestWork::AcceptRelease(
    HttpPackageManifestFactory& factory, const std::string& locator,
    const HttpManifestSource& manifestSource, const TransferParams& params) {
    const std::shared_ptr<HttpManifestSource> releaseSource =
        factory.GetReleaseSource(locator, WorkInterface()->Session());
    // Replaces the manifest source in the base class, which now holds the source being read. The
    // manifest source lives on through ExecuteTask's pointer.
    SetHttpManifestSource(releaseSource);
    std::stringstream bytes;
    // Only the locator failure is translated here; a broken stream passes through to ExecuteTask's
    // general handler.
    try {
        releaseSource->ReadManifestStream(locator, bytes);
    } catch (const HttpManifestLocatorException& e) {
        // No release document (404 and the like) is a refusal, not a fault to retry.
        throw TrustException(
            HttpManifestStatusData::Create(TransferError::DataError, e.status, kReleaseDocument)
                ->Explain());
    }
    const TransferConfig& config = WorkInterface()->Behavior().config;
    const ReleaseHistory history(EngineFolder("releases"));
    ReleaseDocument::Expectations expected;
    expected.partnerId = params.partnerId;
    expected.packageId = params.packageId;
    expected.versionId =
        params.versionId == TransferStatus::Uninitialized ? std::string() : params.versionId;
    expected.now = std::chrono::system_clock::now();
    // Sets the floor for this partner and package: once release 7 has been accepted, release 6 is
    // refused.
    expected.highestAcceptedRelease = history.HighestAccepted(params.partnerId, params.packageId);
    auto release = std::make_shared<const ReleaseDocument>(
        ReleaseDocument::Verify(bytes.str(), TrustedKeys::FromTexts(config.trustedKeys), expected));
    // Follows Verify, because the document's statement about the manifest counts only once its
    // signature has been checked.
    release->CheckManifest(manifestSource.Document());
    // Comes last so that a release failing either check cannot raise the floor. Otherwise a
    // refused document numbered 900 would shut out a good release 8.
    history.Accept(params.partnerId, params.packageId, release->Signed().releaseNumber);
    return release;
}

void GetPackageManifestWork::Describe(boost::property_tree::ptree& tree) const {
    tree.put("name", "GetPackageManifestWork");
    DescribeTransfer(tree, false);
}

}  // namespace pmx
