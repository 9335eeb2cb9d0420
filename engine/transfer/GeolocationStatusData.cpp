/*
 * Wraps a client location as status data and words it for the log, for an error summary and for
 * people. Both a missing manifest and an empty country code can occur, and each method settles
 * them itself.
 */
#include "engine/transfer/GeolocationStatusData.h"

#include <utility>

#include <boost/property_tree/ptree.hpp>

#include "engine/manifest/GeolocationManifest.h"

namespace pmx {

std::shared_ptr<GeolocationStatusData> GeolocationStatusData::Create(
    std::shared_ptr<const GeolocationManifest> geolocation) {
    return std::make_shared<GeolocationStatusData>(std::move(geolocation));
}

GeolocationStatusData::GeolocationStatusData(std::shared_ptr<const GeolocationManifest> geolocation)
    : geolocation(std::move(geolocation)) {}

void GeolocationStatusData::Describe(boost::property_tree::ptree& tree) const {
    // The null test must come first. An unknown country also leaves out the address, even when the
    // manifest exists.
    if (!geolocation || geolocation->CodeAlpha2().empty()) {
        tree.put("geolocation", "null");
        return;
    }
    tree.put("ip", geolocation->IpAddress());
    tree.put("country", geolocation->CodeAlpha2());
}

std::string GeolocationStatusData::Explain() const {
    // A missing manifest becomes an empty code, which RefusalFor words as an unknown country.
    return RefusalFor(geolocation ? geolocation->CodeAlpha2() : std::string());
}

std::string GeolocationStatusData::RefusalFor(const std::string& code) {
    if (code.empty())
        return "the package is offered only in some countries, and this one is unknown";
    return "the package is not offered in the country '" + code + "'";
}

std::string GeolocationStatusData::ErrorSummary() const {
    // An existing manifest with an empty code leaves nothing after the last bar; "null" appears
    // only without a manifest.
    return "error|" + std::to_string(static_cast<unsigned>(ToTransferError())) + "|" +
           (geolocation ? geolocation->CodeAlpha2() : std::string("null"));
}

}  // namespace pmx
