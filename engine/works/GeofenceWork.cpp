/*
 * Holds the client's country against the accepted package's country rule and ends in Success or a
 * fatal LocationRestricted. Both inputs are read from the transfer, so the package and the
 * geolocation must have been delivered before the task runs; a missing one is a fatal error.
 */
#include "engine/works/GeofenceWork.h"

#include <boost/property_tree/ptree.hpp>

#include "engine/analytics/WorkLogManager.h"
#include "engine/manifest/GeolocationManifest.h"
#include "engine/manifest/PackageManifest.h"
#include "engine/transfer/GeolocationStatusData.h"
#include "engine/transfer/TransferErrorData.h"
#include "engine/transfer/TransferWorkInterface.h"

namespace pmx {
namespace {

// Plain range checks, because isalpha depends on the locale and is undefined for negative char
// values.
bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

std::shared_ptr<GeofenceWork> GeofenceWork::Create(
    const std::shared_ptr<TransferWorkInterface>& workInterface) {
    return std::shared_ptr<GeofenceWork>(new GeofenceWork(workInterface));
}

GeofenceWork::GeofenceWork(const std::shared_ptr<TransferWorkInterface>& workInterface)
    : TransferWork(workInterface),
      SimpleWork(workInterface->Behavior().logManager.CompletionLogger(true)) {}

// The length is tested first so that both indexes are valid: "de" and "DE" pass, "D1" and "DEU" do
// not.
bool GeofenceWork::IsCountryCode(const std::string& code) {
    return code.size() == 2 && IsAsciiLetter(code[0]) && IsAsciiLetter(code[1]);
}

WorkStatus GeofenceWork::ExecuteTask() {
    const std::shared_ptr<const PackageManifest> package = WorkInterface()->Package();
    const std::shared_ptr<const GeolocationManifest> geolocation = WorkInterface()->Geolocation();
    if (!package || !geolocation) {
        return WorkStatus(WorkResult::FatalError,
                          TransferErrorData::Create(
                              TransferError::UnknownError,
                              "GeofenceWork::ExecuteTask called without package or geolocation"));
    }
    // Anything but two letters becomes the empty code, which means an unknown country, and the
    // package decides whether to admit it. A refusal then reads "Geofence|" with nothing after the
    // bar.
    const std::string code =
        IsCountryCode(geolocation->CodeAlpha2()) ? geolocation->CodeAlpha2() : std::string();
    if (package->AllowsCountry(code)) return WorkStatus(WorkResult::Success);
    return WorkStatus(
        WorkResult::FatalError,
        TransferErrorData::Create(TransferError::LocationRestricted, "Geofence|" + code,
                                  GeolocationStatusData::RefusalFor(code)));
}

void GeofenceWork::Describe(boost::property_tree::ptree& tree) const {
    tree.put("name", "GeofenceWork");
    DescribeTransfer(tree, false);
}

}  // namespace pmx
