#pragma once

#include <memory>
#include <string>

#include "engine/transfer/TransferStatusData.h"

namespace pmx {

class GeolocationManifest;

// The payload of a geolocation work: the client's location, possibly empty of content. As an
// error it names LocationRestricted (the geofence refuses with it). Immutable.
class GeolocationStatusData : public TransferStatusData {
public:
    static std::shared_ptr<GeolocationStatusData> Create(
        std::shared_ptr<const GeolocationManifest> geolocation);

    explicit GeolocationStatusData(std::shared_ptr<const GeolocationManifest> geolocation);

    // "ip" and "country" when the country code is known, else "geolocation": "null".
    void Describe(boost::property_tree::ptree& tree) const override;
    // "error|10|" + the country code, or "null" without a geolocation.
    std::string ErrorSummary() const override;
    TransferError ToTransferError() const override { return TransferError::LocationRestricted; }
    // RefusalFor the country code.
    std::string Explain() const override;
    // For people: why a package is refused in the country `code` (empty when unknown).
    static std::string RefusalFor(const std::string& code);

    const std::shared_ptr<const GeolocationManifest> geolocation;
};

}  // namespace pmx
