/*
 * Fetches the geolocation document and turns each outcome into a status. A usable country code is
 * a Success and an abort is Interrupted, while failures to learn the country go through
 * UnknownCountryStatus, which lets the accepted package decide whether that matters. The package
 * is looked up at that moment, so one that has not arrived yet counts as setting no restriction.
 */
#include "engine/works/GetGeolocationWork.h"

#include <boost/property_tree/ptree.hpp>

#include "engine/manifest/GeolocationManifest.h"
#include "engine/manifest/HttpGeolocationManifestFactory.h"
#include "engine/manifest/HttpManifestLocatorException.h"
#include "engine/manifest/HttpManifestSource.h"
#include "engine/manifest/HttpManifestStreamException.h"
#include "engine/manifest/ManifestAbortedException.h"
#include "engine/manifest/PackageManifest.h"
#include "engine/manifest/StandardGeolocationManifest.h"
#include "engine/transfer/GeolocationStatusData.h"
#include "engine/transfer/TransferErrorData.h"
#include "engine/transfer/TransferWorkInterface.h"
#include "engine/works/GeofenceWork.h"
#include "engine/works/HttpManifestStatusData.h"

namespace pmx {

std::shared_ptr<GetGeolocationWork> GetGeolocationWork::Create(
    const std::shared_ptr<TransferWorkInterface>& workInterface, uint64_t retries) {
    return std::shared_ptr<GetGeolocationWork>(new GetGeolocationWork(workInterface, retries));
}

GetGeolocationWork::GetGeolocationWork(const std::shared_ptr<TransferWorkInterface>& workInterface,
                                       uint64_t retries)
    : HttpManifestWork(workInterface, workInterface->OnGeolocation(), retries) {}

WorkStatus GetGeolocationWork::ExecuteTask() {
    try {
        GeolocationManifestFactory& factory =
            WorkInterface()->Behavior().geolocationManifestFactory;
        // Only the HTTP factory takes the transfer's session. The cast gives null for another
        // factory, which then supplies its source without one.
        auto* httpFactory = dynamic_cast<HttpGeolocationManifestFactory*>(&factory);
        const std::shared_ptr<HttpManifestSource> source =
            httpFactory ? httpFactory->GetManifestSource(WorkInterface()->Session())
                        : factory.GetManifestSource();
        // Handed to the base class before the read begins, so that the base already holds the
        // source while the read is running.
        SetHttpManifestSource(source);
        const std::shared_ptr<const GeolocationManifest> geolocation =
            factory.GetManifestFromSource(*source);
        // The code goes into "|"-separated summaries: anything else is no answer.
        if (!GeofenceWork::IsCountryCode(geolocation->CodeAlpha2())) {
            return UnknownCountryStatus(nullptr);
        }
        return WorkStatus(WorkResult::Success, GeolocationStatusData::Create(geolocation));
    } catch (const ManifestAbortedException&) {
        // An aborted read must not pass for an unknown country, or the transfer would be given an
        // empty geolocation as a success.
        return WorkStatus(WorkResult::Interrupted);
    } catch (const HttpManifestStreamException& e) {
        auto error = HttpFailure(TransferError::NetworkError, e.status);
        // Another try is asked for while retries remain. The last failure falls back to the
        // unknown country, keeping the HTTP error for a package that needs one.
        if (Retryable().RetriesRemain()) return WorkStatus(WorkResult::RetryableError, error);
        return UnknownCountryStatus(error);
    } catch (const HttpManifestLocatorException& e) {
        // Not retried for its own sake: a package that admits the unknown country gets a Success
        // at once.
        return UnknownCountryStatus(HttpFailure(TransferError::NetworkError, e.status));
    } catch (const ManifestException&) {
        return UnknownCountryStatus(nullptr);
    } catch (...) {
        return CurrentUnexpectedStatus();
    }
}

WorkStatus GetGeolocationWork::UnknownCountryStatus(
    std::shared_ptr<const TransferStatusData> networkError) const {
    const std::shared_ptr<const PackageManifest> package = WorkInterface()->Package();
    // Only a list of allowed countries refuses the unknown one; refusing the client for a
    // service's failure would be wrong.
    if (!package || package->AllowsCountry(std::string())) return DefaultStatus();
    // Null comes from the paths that have no HTTP status to show, such as an answer without a
    // usable code.
    if (!networkError) {
        networkError = TransferErrorData::Create(
            TransferError::NetworkError, "GetGeolocationWork::ExecuteTask found no country code",
            "the geolocation service gave no country, and the package is offered only in some "
            "countries");
    }
    // Stays retryable even when it follows the last failed try.
    return WorkStatus(WorkResult::RetryableError, std::move(networkError));
}

WorkStatus GetGeolocationWork::DefaultStatus() {
    // Needs its own try block: ExecuteTask gets here from inside its catch blocks too, and its
    // catch (...) does not cover what is thrown there.
    try {
        return WorkStatus(
            WorkResult::Success,
            GeolocationStatusData::Create(std::make_shared<StandardGeolocationManifest>()));
    } catch (...) {
        return CurrentUnexpectedStatus();
    }
}

void GetGeolocationWork::Describe(boost::property_tree::ptree& tree) const {
    tree.put("name", "GetGeolocationWork");
    DescribeTransfer(tree, false);
}

}  // namespace pmx
