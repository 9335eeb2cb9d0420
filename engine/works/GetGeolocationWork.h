#pragma once

#include <cstdint>
#include <memory>

#include "engine/works/HttpManifestWork.h"

namespace pmx {

class TransferStatusData;

// Asks the geolocation service for the client's country and hands the answer to the transfer.
// A country that cannot be determined (service down, rejecting, or answering without two ASCII
// letters) yields an empty geolocation, unless the package admits only listed countries: then
// it is a retryable network error, so the user can try again instead of being refused.
// Thread-safety as HttpManifestWork.
class GetGeolocationWork : public HttpManifestWork {
public:
    static std::shared_ptr<GetGeolocationWork> Create(
        const std::shared_ptr<TransferWorkInterface>& workInterface, uint64_t retries);

    WorkStatus ExecuteTask() override;
    // "name", then the transfer.
    void Describe(boost::property_tree::ptree& tree) const override;

protected:
    const char* DocumentName() const override { return "geolocation"; }
    // Success with an empty geolocation.
    static WorkStatus DefaultStatus();

private:
    GetGeolocationWork(const std::shared_ptr<TransferWorkInterface>& workInterface,
                       uint64_t retries);

    // The default status, or a RetryableError with `networkError` (or a message of its own when
    // null) when the accepted package needs a country.
    WorkStatus UnknownCountryStatus(std::shared_ptr<const TransferStatusData> networkError) const;
};

}  // namespace pmx
