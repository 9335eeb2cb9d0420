#pragma once

#include <memory>
#include <string>

#include "engine/transfer/TransferStatusData.h"
#include "http/Status.h"

namespace pmx {

// The payload of a manifest download that failed: the error it means for the transfer and the
// failed request's outcome. Immutable.
class HttpManifestStatusData : public TransferStatusData {
public:
    static std::shared_ptr<HttpManifestStatusData> Create(TransferError transferError,
                                                          const http::Status& status);

    HttpManifestStatusData(TransferError transferError, const http::Status& status);
    HttpManifestStatusData(const HttpManifestStatusData&) = delete;
    HttpManifestStatusData& operator=(const HttpManifestStatusData&) = delete;

    // "httpResult", "httpResponseCode", "requestTimeMs", "ip", "proxyConfig", "proxyUrl",
    // "errorSummary", "errorDetails".
    void Describe(boost::property_tree::ptree& tree) const override;
    // "error|manifest|" ["proxy|"] error "|" http state "|" request summary; empty for None.
    std::string ErrorSummary() const override;
    TransferError ToTransferError() const override { return transferError; }

    const TransferError transferError;
    const http::Status status;
};

}  // namespace pmx
